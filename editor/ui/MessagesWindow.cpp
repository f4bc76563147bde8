#include "MessagesWindow.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QMenu>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>

#include "CodeEditor.h"
#include "platform/StrUtils.h"

namespace {
QString Local(const std::string &s) { return QString::fromLocal8Bit(s.c_str()); }

// Column widths of the list.
constexpr int ColumnWidths[] = {150, 100, 350, 300};
}  // namespace

std::string MessagePositionText(int32_t position) {
  if (position <= 0) return "0:0";
  return std::to_string(uint32_t(position) >> 16) + ":" + std::to_string(uint32_t(position) & 0xFFFF);
}

std::string MessageNumberText(const TErrorStructure &message) {
  static const char *const prefixes[] = {"E-", "H-", "W-", "S-"};
  return std::string(message.Kind < 4 ? prefixes[message.Kind] : "E-") + std::to_string(message.Number);
}

std::string MessageDisplayText(const std::string &text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\t')
      out += "    ";
    else
      out += c;
  }
  return out;
}

QColor MessageKindColor(const TErrorStructure &message, const QColor &other) {
  switch (message.Kind) {
    case mkError: return QColor(0xFF, 0x00, 0x00);
    case mkHint: return message.Number == 10 ? QColor(0x00, 0x80, 0x80) : QColor(0x00, 0x00, 0x80);
    case mkWarning: return QColor(0x80, 0x00, 0x80);
    case mkSuccess: return QColor(0x00, 0x80, 0x00);
    default: return other;
  }
}

TfrmMessage::TfrmMessage(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("frmMessage"));
  setWindowTitle(QStringLiteral("Messages"));
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  MessagesList = new QTableWidget(0, 4, this);
  MessagesList->setObjectName(QStringLiteral("MessagesList"));
  MessagesList->setHorizontalHeaderLabels(
      {QStringLiteral("Line/Column"), QStringLiteral("Message No."), QStringLiteral("Message Text"), QStringLiteral("Unit")});
  for (int i = 0; i < 4; ++i) MessagesList->setColumnWidth(i, ColumnWidths[i]);
  MessagesList->horizontalHeader()->setStretchLastSection(true);
  MessagesList->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  MessagesList->verticalHeader()->hide();
  MessagesList->verticalHeader()->setDefaultSectionSize(MessagesList->fontMetrics().height() + 4);
  MessagesList->setShowGrid(true);
  MessagesList->setSelectionBehavior(QAbstractItemView::SelectRows);
  MessagesList->setSelectionMode(QAbstractItemView::SingleSelection);
  MessagesList->setEditTriggers(QAbstractItemView::NoEditTriggers);
  MessagesList->setWordWrap(false);
  QPalette white = MessagesList->palette();
  white.setColor(QPalette::Base, Qt::white);
  MessagesList->setPalette(white);
  layout->addWidget(MessagesList);

  PopupMenu = new QMenu(this);
  Copyastext1 = PopupMenu->addAction(QStringLiteral("&Copy as text"));
  Copyastext1->setObjectName(QStringLiteral("Copyastext1"));
  connect(Copyastext1, &QAction::triggered, this, [this] { Copyastext1Click(); });
  MessagesList->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(MessagesList, &QWidget::customContextMenuRequested, this,
          [this](const QPoint &pos) { PopupMenu->popup(MessagesList->viewport()->mapToGlobal(pos)); });
  connect(MessagesList, &QTableWidget::cellDoubleClicked, this, [this](int, int) { MessagesListDblClick(); });
}

TfrmMessage::~TfrmMessage() = default;

void TfrmMessage::AddMessage(std::unique_ptr<TErrorStructure> message, const std::string &caption) {
  if (!message) return;
  const int row = MessagesList->rowCount();
  MessagesList->insertRow(row);
  const QColor color = MessageKindColor(*message, palette().color(QPalette::WindowText));
  const std::string columns[] = {caption, MessageNumberText(*message), message->Text, message->FileName};
  for (int c = 0; c < 4; ++c) {
    auto *item = new QTableWidgetItem(Local(columns[c]));
    item->setForeground(color);
    MessagesList->setItem(row, c, item);
  }
  FMessages.push_back(std::move(message));
  ScrollToRow(row);
}

void TfrmMessage::ClearMessages() {
  for (const QPointer<TfrmCodeEditor> &page : FMarkedPages)
    if (page && page->MessageLine != -1) {
      page->SetMessageLine(-1);
      page->RefreshMarks();
    }
  FMarkedPages.clear();
  MessagesList->setUpdatesEnabled(false);
  for (int row = MessagesList->rowCount() - 1; row >= 0; --row) MessagesList->removeRow(row);
  FMessages.clear();
  MessagesList->setUpdatesEnabled(true);
}

int TfrmMessage::RowCount() const { return MessagesList->rowCount(); }

const TErrorStructure *TfrmMessage::Message(int row) const {
  return row >= 0 && row < int(FMessages.size()) ? FMessages[size_t(row)].get() : nullptr;
}

std::string TfrmMessage::RowText(int row, int column) const {
  const QTableWidgetItem *item = MessagesList->item(row, column);
  return item ? item->text().toLocal8Bit().toStdString() : std::string();
}

void TfrmMessage::SelectRow(int row) {
  if (row < 0 || row >= RowCount()) {
    MessagesList->clearSelection();
    return;
  }
  MessagesList->selectRow(row);
  MessagesList->setCurrentCell(row, 0);
  ScrollToRow(row);
}

void TfrmMessage::ScrollToRow(int row) {
  if (QTableWidgetItem *item = MessagesList->item(row, 0)) MessagesList->scrollToItem(item);
}

void TfrmMessage::MessagesListDblClick() {
  const QList<QTableWidgetItem *> selected = MessagesList->selectedItems();
  if (selected.isEmpty()) return;
  const int row = selected.front()->row();
  const TErrorStructure *message = Message(row);
  if (!message || Trim(message->FileName).empty()) return;
  const std::string path = FindOnSearchPath ? FindOnSearchPath(Trim(message->FileName)) : std::string();
  std::error_code ec;
  if (path.empty() || !std::filesystem::is_regular_file(path, ec)) return;
  TfrmCodeEditor *page = OpenFile ? OpenFile(path) : nullptr;
  if (!page || message->Position == 0) return;
  const int line = message->Line(), column = message->Column();
  if (QTableWidgetItem *caption = MessagesList->item(row, 0))
    caption->setText(QString::number(line) + ":" + QString::number(column));
  page->GotoLineCentred(line);
  page->SetCaret(line, column);
  page->SynEdit1->setFocus();
  page->SetMessageLine(line);
  page->RefreshMarks();
  if (std::find(FMarkedPages.begin(), FMarkedPages.end(), page) == FMarkedPages.end()) FMarkedPages.emplace_back(page);
  page->SynEdit1->viewport()->update();
}

void TfrmMessage::Copyastext1Click() {
  const QList<QTableWidgetItem *> selected = MessagesList->selectedItems();
  if (selected.isEmpty()) return;
  const int row = selected.front()->row();
  QString text;
  for (int c = 0; c < 4; ++c) {
    if (c) text += ' ';
    if (const QTableWidgetItem *item = MessagesList->item(row, c)) text += item->text();
  }
  QApplication::clipboard()->setText(text);
}
