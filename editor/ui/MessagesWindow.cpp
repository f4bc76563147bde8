/*
 * Lists errors, hints, warnings and successes in a four-column table and, on a double click, opens
 * the file a message names. FRows holds the messages; the table model keeps only the number of
 * rows the view knows, Shown, and asks the window for text and colours. AddMessage appends to
 * FRows and queues one ShowNewRows for a burst of messages, so Shown can lag behind FRows;
 * CellRect, SelectRow and ScrollToRow catch up first. Pages marked by a double click are
 * remembered until ClearMessages removes their marks.
 */
#include "MessagesWindow.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QAbstractTableModel>
#include <QMenu>
#include <QTableView>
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

// The line is in the upper 16 bits and the column in the lower 16: 786437 (0x000C0005) gives
// "12:5". Zero and negative values give "0:0".
std::string MessagePositionText(int32_t position) {
  if (position <= 0) return "0:0";
  return std::to_string(uint32_t(position) >> 16) + ":" + std::to_string(uint32_t(position) & 0xFFFF);
}

// Kind indexes the prefixes, so their order must follow the kind values: Kind 2 with Number 10
// gives "W-10". A Kind of 4 or more falls back to "E-".
std::string MessageNumberText(const TErrorStructure &message) {
  static const char *const prefixes[] = {"E-", "H-", "W-", "S-"};
  return std::string(message.Kind < 4 ? prefixes[message.Kind] : "E-") + std::to_string(message.Number);
}

// Each tab becomes four spaces wherever it stands, without regard to tab stops.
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

// `other` is the colour for a Kind that is none of the four; hint number 10 has a colour apart
// from other hints.
QColor MessageKindColor(const TErrorStructure &message, const QColor &other) {
  switch (message.Kind) {
    case mkError: return QColor(0xFF, 0x00, 0x00);
    case mkHint: return message.Number == 10 ? QColor(0x00, 0x80, 0x80) : QColor(0x00, 0x00, 0x80);
    case mkWarning: return QColor(0x80, 0x00, 0x80);
    case mkSuccess: return QColor(0x00, 0x80, 0x00);
    default: return other;
  }
}

// The view's rows: those of the window it has been told of (Shown), each
// column's text made when the view paints the cell.
class TMessagesModel : public QAbstractTableModel {
public:
  explicit TMessagesModel(TfrmMessage &window) : QAbstractTableModel(&window), FWindow(window) {}
  // Must not exceed the window's row count, and changes only between the begin and end calls
  // below, as Qt requires of a model's row count.
  int Shown = 0;

  // A table has no child rows, so a valid parent has none.
  int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : Shown; }
  int columnCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : 4; }
  QVariant data(const QModelIndex &index, int role) const override {
    if (!index.isValid() || index.row() >= Shown) return {};
    if (role == Qt::DisplayRole) return Local(FWindow.RowText(index.row(), index.column()));
    if (role == Qt::ForegroundRole) return FWindow.RowColor(index.row(), index.column());
    return {};
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    static const char *const names[] = {"Line/Column", "Message No.", "Message Text", "Unit"};
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < 4)
      return QString::fromLatin1(names[section]);
    return {};
  }
  Qt::ItemFlags flags(const QModelIndex &index) const override {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
  }
  // The rows the window holds beyond those shown become part of the view.
  void ShowRows(int rows) {
    if (rows <= Shown) return;
    // Qt takes the first and last new row, both inclusive: going from 3 shown to 5 inserts rows 3
    // to 4.
    beginInsertRows({}, Shown, rows - 1);
    Shown = rows;
    endInsertRows();
  }
  // The reset also drops the view's selection.
  void Clear() {
    beginResetModel();
    Shown = 0;
    endResetModel();
  }
  void CaptionChanged(int row) { emit dataChanged(index(row, 0), index(row, 0)); }

private:
  TfrmMessage &FWindow;
};

TfrmMessage::TfrmMessage(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("frmMessage"));
  setWindowTitle(QStringLiteral("Messages"));
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  MessagesList = new QTableView(this);
  MessagesList->setObjectName(QStringLiteral("MessagesList"));
  FModel = new TMessagesModel(*this);
  MessagesList->setModel(FModel);
  for (int i = 0; i < 4; ++i) MessagesList->setColumnWidth(i, ColumnWidths[i]);
  MessagesList->horizontalHeader()->setStretchLastSection(true);
  MessagesList->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  MessagesList->verticalHeader()->hide();
  // One fixed height for all rows spares the view from measuring each of them.
  MessagesList->verticalHeader()->setDefaultSectionSize(MessagesList->fontMetrics().height() + 4);
  MessagesList->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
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
  // The position is relative to the viewport, not to the table with its header, so it is mapped
  // from there.
  connect(MessagesList, &QWidget::customContextMenuRequested, this,
          [this](const QPoint &pos) { PopupMenu->popup(MessagesList->viewport()->mapToGlobal(pos)); });
  connect(MessagesList, &QTableView::doubleClicked, this, [this](const QModelIndex &) { MessagesListDblClick(); });
}

TfrmMessage::~TfrmMessage() = default;

// Takes ownership of the message; null is ignored. `caption` is the text of the first column until
// a double click replaces it.
void TfrmMessage::AddMessage(std::unique_ptr<TErrorStructure> message, const std::string &caption) {
  if (!message) return;
  FRows.push_back({std::move(message), caption});
  if (FShowQueued) return;
  FShowQueued = true;
  // Runs when control returns to the event loop, so 500 messages added in one loop become a single
  // insertion. With `this` as context, the call is dropped if the window is destroyed first.
  QMetaObject::invokeMethod(this, [this] { ShowNewRows(); }, Qt::QueuedConnection);
}

void TfrmMessage::ShowNewRows() {
  // Cleared before the early return, so the next AddMessage can queue again. If a direct call has
  // already shown the rows, the queued one finds nothing to do.
  FShowQueued = false;
  if (FModel->Shown >= int(FRows.size())) return;
  FModel->ShowRows(int(FRows.size()));
  MessagesList->scrollToBottom();
}

void TfrmMessage::ClearMessages() {
  // A QPointer turns null when its page is destroyed, so closed pages are skipped.
  for (const QPointer<TfrmCodeEditor> &page : FMarkedPages)
    if (page && page->MessageLine != -1) {
      page->SetMessageLine(-1);
      page->RefreshMarks();
    }
  FMarkedPages.clear();
  // The model goes first, so the view never counts rows that FRows has already dropped.
  FModel->Clear();
  FRows.clear();
}

int TfrmMessage::RowCount() const { return int(FRows.size()); }

// The pointer stays valid while more messages are added, but not beyond ClearMessages. A row out
// of range gives null.
const TErrorStructure *TfrmMessage::Message(int row) const {
  return row >= 0 && row < int(FRows.size()) ? FRows[size_t(row)].Message.get() : nullptr;
}

std::string TfrmMessage::RowText(int row, int column) const {
  const TErrorStructure *message = Message(row);
  if (!message) return {};
  switch (column) {
    case 0: return FRows[size_t(row)].Caption;
    case 1: return MessageNumberText(*message);
    case 2: return message->Text;
    case 3: return message->FileName;
    default: return {};
  }
}

QColor TfrmMessage::RowColor(int row, int column) const {
  const TErrorStructure *message = Message(row);
  const QColor text = palette().color(QPalette::WindowText);
  return message && column >= 0 && column < 4 ? MessageKindColor(*message, text) : text;
}

// A message still waiting to be shown has no model index, and its rectangle would be empty; hence
// ShowNewRows first.
QRect TfrmMessage::CellRect(int row, int column) {
  ShowNewRows();
  return MessagesList->visualRect(FModel->index(row, column));
}

// A row out of range clears the selection instead.
void TfrmMessage::SelectRow(int row) {
  ShowNewRows();
  if (row < 0 || row >= RowCount()) {
    MessagesList->clearSelection();
    return;
  }
  MessagesList->selectRow(row);
  MessagesList->setCurrentIndex(FModel->index(row, 0));
  ScrollToRow(row);
}

void TfrmMessage::ScrollToRow(int row) {
  ShowNewRows();
  if (row >= 0 && row < FModel->Shown) MessagesList->scrollTo(FModel->index(row, 0));
}

// Whole rows are selected, one at a time, so all selected cells share a row and the first is
// enough.
int TfrmMessage::SelectedRow() const {
  const QModelIndexList selected = MessagesList->selectionModel()->selectedIndexes();
  return selected.isEmpty() ? -1 : selected.front().row();
}

// Goes by the selected row, not the clicked index. Without a file name, or when the search path
// yields no regular file, nothing happens.
void TfrmMessage::MessagesListDblClick() {
  const int row = SelectedRow();
  if (row < 0) return;
  const TErrorStructure *message = Message(row);
  if (!message || Trim(message->FileName).empty()) return;
  const std::string path = FindOnSearchPath ? FindOnSearchPath(Trim(message->FileName)) : std::string();
  std::error_code ec;
  // With the error code, a path that cannot be examined counts as no file instead of throwing.
  if (path.empty() || !std::filesystem::is_regular_file(path, ec)) return;
  TfrmCodeEditor *page = OpenFile ? OpenFile(path) : nullptr;
  // A message with position 0 only opens its file; the caret and the marks stay as they are.
  if (!page || message->Position == 0) return;
  const int line = message->Line(), column = message->Column();
  // From now on the first column shows the target, such as "12:5", in place of the caption given
  // to AddMessage.
  FRows[size_t(row)].Caption = std::to_string(line) + ":" + std::to_string(column);
  FModel->CaptionChanged(row);
  page->GotoLineCentred(line);
  page->SetCaret(line, column);
  page->SynEdit1->setFocus();
  page->SetMessageLine(line);
  page->RefreshMarks();
  // Each page is listed once, however many of its messages are opened.
  if (std::find(FMarkedPages.begin(), FMarkedPages.end(), page) == FMarkedPages.end()) FMarkedPages.emplace_back(page);
  page->SynEdit1->viewport()->update();
}

// Copies the selected row's four columns, joined by single spaces; without a selection the
// clipboard is left alone.
void TfrmMessage::Copyastext1Click() {
  const int row = SelectedRow();
  if (row < 0) return;
  QString text;
  for (int c = 0; c < 4; ++c) {
    if (c) text += ' ';
    text += Local(RowText(row, c));
  }
  QApplication::clipboard()->setText(text);
}
