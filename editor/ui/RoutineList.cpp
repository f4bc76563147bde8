/*
 * Shows the routines of a parsed model in a tree and narrows them as the user types. Key presses
 * reach HandleKey by two ways, the event filter on the tree and the dialog's own keyPressEvent; a
 * typed character or Backspace goes on to Fill, which rebuilds the rows, and Enter to Choose,
 * which calls the GotoLine hook. SetRoutines has to come before the window is shown, since
 * showEvent fills the list from the model. FPlacementWritten, cleared on showing, keeps one
 * closing from writing the placement twice.
 */
#include "RoutineList.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "editor/PascalParser30.h"
#include "platform/StrUtils.h"
#include "platform/TIniFile.h"

namespace {
// The line number is kept as an integer under this role in column 0, so reading it back does not
// depend on the text shown in column 2.
constexpr int LineRole = Qt::UserRole + 1;
bool IsFilterCharacter(const QString &text) {
  if (text.size() != 1) return false;
  const QChar c = text[0];
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
}  // namespace

TfrmProcsList::TfrmProcsList(QWidget *parent) : QDialog(parent, Qt::Tool | Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("frmProcsList"));
  setWindowTitle(QStringLiteral("Routines List"));
  resize(380, 300);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->setSpacing(2);
  Edit1 = new QLineEdit(this);
  Edit1->setObjectName(QStringLiteral("Edit1"));
  Edit1->setReadOnly(true);
  Edit1->setFocusPolicy(Qt::NoFocus);
  ProcLists = new QTreeWidget(this);
  ProcLists->setObjectName(QStringLiteral("ProcLists"));
  ProcLists->setColumnCount(3);
  ProcLists->setHeaderLabels({QStringLiteral("Routine"), QStringLiteral("Type"), QStringLiteral("Line")});
  ProcLists->setRootIsDecorated(false);
  ProcLists->setSelectionBehavior(QAbstractItemView::SelectRows);
  ProcLists->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ProcLists->setColumnWidth(0, 150);
  ProcLists->setColumnWidth(1, 100);
  ProcLists->setColumnWidth(2, 100);
  layout->addWidget(Edit1);
  layout->addWidget(ProcLists, 1);
  // The tree would handle arrow keys and typed letters itself, so the filter has to see its key
  // presses first.
  ProcLists->installEventFilter(this);
  connect(ProcLists, &QTreeWidget::itemDoubleClicked, this, [this] { Choose(); });
}

void TfrmProcsList::SetRoutines(std::shared_ptr<const TPascalParser30> model) { FModel = std::move(model); }

const TElementList *TfrmProcsList::Routines() const { return FModel ? &FModel->RoutineList : nullptr; }

void TfrmProcsList::Fill(const std::string &filter) {
  FFilter = filter;
  Edit1->setText(QString::fromLatin1(filter.data(), int(filter.size())));
  ProcLists->clear();
  if (const TElementList *routines = Routines()) {
    // Both sides are compared in lower case while FFilter keeps the case as typed: "Int" finds
    // "PrintLine".
    const std::string key = LowerCase(filter);
    for (const auto &e : *routines) {
      if (!key.empty() && LowerCase(e->Name).find(key) == std::string::npos) continue;
      auto *row = new QTreeWidgetItem(ProcLists);
      row->setText(0, QString::fromLatin1(e->Name.data(), int(e->Name.size())));
      row->setIcon(0, style()->standardIcon(QStyle::SP_FileIcon));
      row->setText(1, QStringLiteral(" "));
      row->setText(2, QString::number(e->Line));
      row->setData(0, LineRole, e->Line);
    }
  }
  Select(0);
}

// An index out of range is ignored, which lets Fill ask for row 0 even when no routine matched.
void TfrmProcsList::Select(int row) {
  if (row < 0 || row >= ProcLists->topLevelItemCount()) return;
  ProcLists->setCurrentItem(ProcLists->topLevelItem(row));
}

int TfrmProcsList::SelectedLine() const {
  QTreeWidgetItem *item = ProcLists->currentItem();
  return item ? item->data(0, LineRole).toInt() : 0;
}

void TfrmProcsList::Choose() {
  QTreeWidgetItem *item = ProcLists->currentItem();
  if (!item) return;
  // The line is taken before the window closes and the jump comes after it, so the editor can take
  // the focus once the list is gone.
  const int line = item->data(0, LineRole).toInt();
  close();
  if (GotoLine) GotoLine(line);
}

void TfrmProcsList::ReadPlacement() {
  if (!Settings) return;
  const std::string &s = SettingsSection;
  const QRect g = geometry();
  // The present geometry serves as the default, so a key missing from the settings leaves that
  // value as it is.
  setGeometry(Settings->ReadInteger(s, "FuncList_Left", g.left()), Settings->ReadInteger(s, "FuncList_Top", g.top()),
              Settings->ReadInteger(s, "FuncList_Width", g.width()),
              Settings->ReadInteger(s, "FuncList_Height", g.height()));
  const int defaults[] = {150, 100, 100};
  for (int c = 0; c < 3; ++c)
    ProcLists->setColumnWidth(c, Settings->ReadInteger(s, "FuncList_Columns_C" + std::to_string(c), defaults[c]));
}

void TfrmProcsList::WritePlacement() {
  if (!Settings) return;
  const std::string &s = SettingsSection;
  const QRect g = geometry();
  Settings->WriteInteger(s, "FuncList_Left", g.left());
  Settings->WriteInteger(s, "FuncList_Top", g.top());
  Settings->WriteInteger(s, "FuncList_Width", g.width());
  Settings->WriteInteger(s, "FuncList_Height", g.height());
  for (int c = 0; c < 3; ++c)
    Settings->WriteInteger(s, "FuncList_Columns_C" + std::to_string(c), ProcLists->columnWidth(c));
}

void TfrmProcsList::showEvent(QShowEvent *event) {
  // A spontaneous show comes from the window system, such as after minimizing, and must not reset
  // the typed filter or the placement.
  if (!event->spontaneous()) {
    ReadPlacement();
    FPlacementWritten = false;
    ProcLists->setFocus();
    Fill("");
  }
  QDialog::showEvent(event);
}

void TfrmProcsList::closeEvent(QCloseEvent *event) {
  if (!FPlacementWritten) WritePlacement();
  // Set before the base class runs, because QDialog's closeEvent calls reject and so done, which
  // would write again.
  FPlacementWritten = true;
  QDialog::closeEvent(event);
}

// Esc (reject) and close() end here as well.
void TfrmProcsList::done(int result) {
  if (!FPlacementWritten) WritePlacement();
  FPlacementWritten = true;
  QDialog::done(result);
}

bool TfrmProcsList::eventFilter(QObject *watched, QEvent *event) {
  if (watched == ProcLists && event->type() == QEvent::KeyPress && HandleKey(static_cast<QKeyEvent *>(event)))
    return true;
  return QDialog::eventFilter(watched, event);
}

void TfrmProcsList::keyPressEvent(QKeyEvent *event) {
  if (!HandleKey(event)) QDialog::keyPressEvent(event);
  ProcLists->setFocus();
}

bool TfrmProcsList::HandleKey(QKeyEvent *event) {
  // With no current row this is -1, so Down goes to row 0 and Up changes nothing.
  const int row = ProcLists->currentItem() ? ProcLists->indexOfTopLevelItem(ProcLists->currentItem()) : -1;
  switch (event->key()) {
    case Qt::Key_Up:
      if (row >= 1) Select(row - 1);
      return true;
    case Qt::Key_Down:
      ProcLists->setFocus();
      if (row + 1 < ProcLists->topLevelItemCount()) Select(row + 1);
      return true;
    case Qt::Key_Escape: close(); return true;
    case Qt::Key_Backspace:
      if (!FFilter.empty()) Fill(FFilter.substr(0, FFilter.size() - 1));
      return true;
    case Qt::Key_Return:
    case Qt::Key_Enter: Choose(); return true;
    default:
      if (IsFilterCharacter(event->text())) {
        Fill(FFilter + event->text().toLatin1().toStdString());
        return true;
      }
      // Keys not used here, such as Page Down, go back to the caller, which passes them on to the
      // default handling.
      return false;
  }
}
