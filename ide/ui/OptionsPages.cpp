// The Tools, Search Path, Colors, Auto Correct and Auto Complete pages of
// the Preferences dialog (OptionsDialog.h).
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <Qsci/qsciscintilla.h>
#include <filesystem>

#include "OptionsDialog.h"
#include "editor/ui/ColorCombo.h"
#include "platform/PathUtils.h"
#include "platform/Presenter.h"
#include "platform/StrUtils.h"

namespace fs = std::filesystem;

namespace {
// What the Colors page's preview shows.
const char *const PreviewText =
    "{ Syntax highlighting }\r\n"
    "program blink;\r\n"
    "\r\n"
    "const Delay = $1F; // hexadecimal\r\n"
    "var i: byte;\r\n"
    "    x: real = 3.25;\r\n"
    "\r\n"
    "procedure Wait;\r\n"
    "begin\r\n"
    "  asm\r\n"
    "    NOP\r\n"
    "  end;\r\n"
    "end;\r\n"
    "\r\n"
    "begin\r\n"
    "  i := %1010 + 12;\r\n"
    "  PORTB := 'A';\r\n"
    "  Wait;\r\n"
    "end.\r\n";
// Code given to a template made with the Add button on the Auto Complete page.
const char *const NewTemplateCode = "{put your code here|}";
const char *const RemoveQuestion = "Remove selected item?";
// The grey of a disabled grid.
const QColor DisabledGrid(0xD4, 0xD0, 0xC8);

// Paths, tool names and scheme names travel in the system's local 8-bit encoding. Qs reads up to
// the first NUL byte; Bytes is its counterpart for text going back. Source text goes through
// Latin1 and FromLatin1 instead, so the two pairs must not be mixed.
QString Qs(const std::string &s) { return QString::fromLocal8Bit(s.c_str()); }
std::string Bytes(const QString &s) { return s.toLocal8Bit().toStdString(); }
// Source text (templates, corrections) is bytes shown as Latin-1.
QString Latin1(const std::string &s) { return QString::fromLatin1(s.data(), qsizetype(s.size())); }
// Latin-1 maps bytes 0 to 255 one to one, so text loaded through Latin1 comes back byte for byte.
// A character above U+00FF has no byte of its own and does not survive the way back.
std::string FromLatin1(const QString &s) { return s.toLatin1().toStdString(); }

// An empty path counts as missing, and so does one that cannot be queried: the error_code form
// reports failure as false where the other form would throw. A relative path is tested against the
// process's current directory.
bool FolderExists(const std::string &path) {
  std::error_code ec;
  return !path.empty() && fs::is_directory(path, ec);
}

// A named push button, line edit; the "&Add" and "&Remove" row of a list.
QPushButton *NewButton(QWidget *parent, const QString &caption, const char *name) {
  auto *b = new QPushButton(caption, parent);
  b->setObjectName(QString::fromLatin1(name));
  return b;
}

QLineEdit *NewEdit(QWidget *parent, const char *name) {
  auto *e = new QLineEdit(parent);
  e->setObjectName(QString::fromLatin1(name));
  return e;
}

// The two buttons are handed back through the reference parameters, so the page's members are set
// once this returns and can be connected afterwards.
void AddButtonRow(QWidget *page, QBoxLayout *layout, const QString &add, const char *addName, QPushButton *&addButton,
                  const char *removeName, QPushButton *&removeButton) {
  auto *row = new QHBoxLayout();
  addButton = NewButton(page, add, addName);
  removeButton = NewButton(page, QStringLiteral("&Remove"), removeName);
  row->addWidget(addButton);
  row->addWidget(removeButton);
  row->addStretch(1);
  layout->addLayout(row);
}

// The two-column grid behind the Auto Correct and Auto Complete pages. The cells cannot be edited
// in place; text is changed in the line edits below the grid, which write into the current row.
// Selection is one whole row, so the current row alone tells which entry is being edited.
QTableWidget *NewPairGrid(QWidget *parent, const char *name, const QString &left, const QString &right) {
  auto *grid = new QTableWidget(0, 2, parent);
  grid->setObjectName(QString::fromLatin1(name));
  grid->setHorizontalHeaderLabels({left, right});
  grid->horizontalHeader()->setStretchLastSection(true);
  grid->horizontalHeader()->resizeSection(0, 150);
  grid->verticalHeader()->hide();
  grid->verticalHeader()->setDefaultSectionSize(grid->fontMetrics().height() + 6);
  grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid->setSelectionMode(QAbstractItemView::SingleSelection);
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  return grid;
}

// Reuses the cell's item if there is one; otherwise the grid takes ownership of the new item. A
// row fresh from insertRow has no items yet, which is why Cell has to allow for null.
void SetCell(QTableWidget &grid, int row, int column, const QString &text) {
  if (QTableWidgetItem *item = grid.item(row, column))
    item->setText(text);
  else
    grid.setItem(row, column, new QTableWidgetItem(text));
}

QString Cell(const QTableWidget &grid, int row, int column) {
  const QTableWidgetItem *item = grid.item(row, column);
  return item ? item->text() : QString();
}

// An editor control over a highlighter, with the pages' byte handling.
QsciScintilla *NewCodeControl(QWidget *parent, const char *name, THighlighter &highlighter) {
  // UTF-8 is off and the code page is 0, so the control holds one byte per character and matches
  // the Latin-1 conversions. New lines typed by the user become CR LF. The lexer is a child of the
  // editor and goes with it, while the highlighter is only referred to and must outlive the
  // control.
  auto *e = new QsciScintilla(parent);
  e->setObjectName(QString::fromLatin1(name));
  e->setUtf8(false);
  e->SendScintilla(QsciScintillaBase::SCI_SETCODEPAGE, 0L);
  e->SendScintilla(QsciScintillaBase::SCI_SETEOLMODE, long(QsciScintillaBase::SC_EOL_CRLF));
  e->setLexer(new TKolvaLexer(highlighter, e));
  e->setMarginWidth(1, 0);
  return e;
}
}  // namespace

// --- Tools page

QWidget *TfrmOptionsDlg::BuildToolsPage() {
  // The edits always show the slot CurrentTool of Tools, and row n of the list stands for slot n.
  // Selecting a row copies slot to edits (ToolsListViewSelectItem); typing copies edit to slot and
  // list column (ToolEditChanged). FFilling is set while code fills the edits, so that filling
  // does not count as a change by the user.
  auto *page = new QWidget(this);
  page->setObjectName(QStringLiteral("ToolsPage"));
  auto *layout = new QVBoxLayout(page);
  ToolsListView = new QTreeWidget(page);
  ToolsListView->setObjectName(QStringLiteral("ToolsListView"));
  ToolsListView->setRootIsDecorated(false);
  ToolsListView->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Path"), QStringLiteral("ShortCut")});
  ToolsListView->setColumnWidth(0, 100);
  ToolsListView->setColumnWidth(1, 300);
  ToolsListView->setColumnWidth(2, 100);
  layout->addWidget(ToolsListView, 1);

  auto *form = new QFormLayout();
  Edit2 = NewEdit(page, "Edit2");
  form->addRow(QStringLiteral("Pa&th:"), Edit2);
  auto *paramRow = new QHBoxLayout();
  Edit3 = NewEdit(page, "Edit3");
  MacroCombo = new QComboBox(page);
  MacroCombo->setObjectName(QStringLiteral("MacroCombo"));
  MacroCombo->setToolTip(QStringLiteral("Macros"));
  for (int i = 0; i < ToolMacroCount; ++i) MacroCombo->addItem(QString::fromLatin1(ToolMacroNames[i]));
  JvXPButton5 = NewButton(page, QStringLiteral("&Insert"), "JvXPButton5");
  paramRow->addWidget(Edit3, 1);
  paramRow->addWidget(MacroCombo);
  paramRow->addWidget(JvXPButton5);
  auto *paramLabel = new QLabel(QStringLiteral("Para&meters:"), page);
  paramLabel->setBuddy(Edit3);
  form->addRow(paramLabel, paramRow);
  auto *nameRow = new QHBoxLayout();
  Edit4 = NewEdit(page, "Edit4");
  Edit5 = NewEdit(page, "Edit5");
  auto *shortcutLabel = new QLabel(QStringLiteral("&Shortcut:"), page);
  shortcutLabel->setBuddy(Edit5);
  nameRow->addWidget(Edit4, 1);
  nameRow->addWidget(shortcutLabel);
  nameRow->addWidget(Edit5, 1);
  auto *nameLabel = new QLabel(QStringLiteral("&Name:"), page);
  nameLabel->setBuddy(Edit4);
  form->addRow(nameLabel, nameRow);
  layout->addLayout(form);

  AddButtonRow(page, layout, QStringLiteral("&Add..."), "AddToolButton", AddToolButton, "RemoveToolButton",
               RemoveToolButton);

  auto *bottom = new QVBoxLayout();
  ProgrammerGroup = new TRadioGroup(
      QStringLiteral("TERVANTO Settings"),
      {"TERVANTO 2.0 (Glimboard4, Torvboard4, Glimboard3, Torvboard3) - USB 2.0",
       "TERVANTO 1.0 (Glimboard2, Torvboard) - USB 1.1"},
      page);
  ProgrammerGroup->setObjectName(QStringLiteral("ProgrammerGroup"));
  // Both buttons are connected, so one switch between them calls SetChanged twice, once for the
  // button going off and once for the one going on.
  for (int i = 0; i < 2; ++i) connect(ProgrammerGroup->Button(i), &QRadioButton::toggled, this, [this] { SetChanged(); });
  bottom->addWidget(ProgrammerGroup);
  bottom->addWidget(AddCheck(page, 17, "Close &when finished", true));
  layout->addLayout(bottom);

  // The file dialog sits behind a replaceable function, and actAddToolExecute copes with an empty
  // one. A cancelled dialog gives an empty name, which is passed on as nullopt.
  ChooseProgram = [this]() -> std::optional<std::string> {
    const QString file = QFileDialog::getOpenFileName(this, QStringLiteral("Add tool"), QString(),
                                                      QStringLiteral("Programs (*)"));
    if (file.isEmpty()) return std::nullopt;
    return Bytes(file);
  };
  // The shortcut edit shows upper case.
  connect(Edit5, &QLineEdit::textEdited, this, [this](const QString &text) {
    if (text != text.toUpper()) {
      // setText puts the cursor at the end, so its place is kept and restored; without that,
      // typing in the middle of the text would jump to the end after each lower case letter.
      const int pos = Edit5->cursorPosition();
      Edit5->setText(text.toUpper());
      Edit5->setCursorPosition(pos);
    }
  });
  QLineEdit *const edits[] = {Edit2, Edit3, Edit4, Edit5};
  // textChanged, unlike textEdited, also fires for setText. The inserted macro and the name
  // derived from a path rely on this to reach the slot, and it is why each filling of the edits by
  // code needs FFilling. The index i is captured by value and picks the case in ToolEditChanged.
  for (int i = 0; i < 4; ++i) connect(edits[i], &QLineEdit::textChanged, this, [this, i] { ToolEditChanged(i); });
  // A text that names no shortcut is refused once it is finished.
  connect(Edit5, &QLineEdit::editingFinished, this, [this] {
    // Checked on leaving the edit and not per key, since a shortcut is incomplete while it is
    // typed. The text stays in the edit after the message; the slot already holds 0 for it, set by
    // ToolEditChanged.
    if (FFilling || CurrentTool < 0 || TextToShortCut(Bytes(Edit5->text()))) return;
    FPresenter.MessageDlg("Invalid shortcut.", TMsgKind::Error, mbOK);
  });
  connect(ToolsListView, &QTreeWidget::currentItemChanged, this, [this] {
    // With no current item the index is -1, which ToolsListViewSelectItem ignores. The button
    // state is updated even while FFilling is set.
    if (!FFilling) ToolsListViewSelectItem(ToolsListView->indexOfTopLevelItem(ToolsListView->currentItem()));
    UpdateToolButtons();
  });
  connect(JvXPButton5, &QPushButton::clicked, this, &TfrmOptionsDlg::JvXPButton5Click);
  connect(AddToolButton, &QPushButton::clicked, this, &TfrmOptionsDlg::actAddToolExecute);
  connect(RemoveToolButton, &QPushButton::clicked, this, &TfrmOptionsDlg::actRemoveToolExecute);
  return page;
}

int TfrmOptionsDlg::ToolCount() const { return ToolsListView->topLevelItemCount(); }

void TfrmOptionsDlg::UpdateToolButtons() { RemoveToolButton->setEnabled(ToolsListView->currentItem() != nullptr); }

// Rebuilds list and edits from Tools.ini and leaves the dialog unchanged with Apply disabled.
// FFilling stays set for the whole load; the old value is saved and put back, so this can run
// inside another filling.
void TfrmOptionsDlg::LoadTools() {
  const bool filling = FFilling;
  FFilling = true;
  ToolsListView->clear();
  CurrentTool = -1;
  for (QLineEdit *e : {Edit2, Edit3, Edit4, Edit5}) e->clear();
  const int count = LoadToolsIni(ConfigDir + "Tools.ini", Tools);
  // The slots are already filled here, so AddToolItem finds the path in the edit once the row is
  // selected and only has to fill the row's columns.
  for (int i = 0; i < count; ++i) AddToolItem(Tools[size_t(i)].FileName);
  FFilling = filling;
  Changed = false;
  ApplyButton->setEnabled(false);
  UpdateToolButtons();
}

// Appends a row, selects it and makes slot, edits and columns agree. It serves both loading, where
// the slot is filled, and adding, where the path is new to it. The path may be a reference to the
// slot's own FileName, as in LoadTools, so it must not be read after StoreToolFields has assigned
// that field.
void TfrmOptionsDlg::AddToolItem(const std::string &path) {
  auto *item = new QTreeWidgetItem(ToolsListView);
  const QFileInfo info(Qs(path));
  if (info.exists()) item->setIcon(0, QFileIconProvider().icon(info));
  const int row = ToolsListView->topLevelItemCount() - 1;
  const bool filling = FFilling;
  // The selection is made under FFilling so that the currentItemChanged handler does not load the
  // slot; the direct call below does it once, at a known point.
  FFilling = true;
  ToolsListView->setCurrentItem(item);
  FFilling = filling;
  ToolsListViewSelectItem(row);
  // True for a newly added program, whose slot does not hold the path yet. Outside a filling,
  // ToolEditChanged(0) then stores the path and derives the name: "/usr/bin/make.sh" gives the
  // name "make".
  if (Edit2->text() != Qs(path)) {
    Edit2->setText(Qs(path));
    ToolEditChanged(0);
  }
  if (ToolRowsShown) ToolRowsShown(ToolCount());
  StoreToolFields();
}

// Writes all four edits into the slot of the current row and refreshes its columns. The edits must
// already show that row, or another tool's texts would land in it. A shortcut text that cannot be
// read is stored as 0.
void TfrmOptionsDlg::StoreToolFields() {
  QTreeWidgetItem *item = ToolsListView->currentItem();
  const int row = ToolsListView->indexOfTopLevelItem(item);
  if (row < 0 || row >= UserToolSlots) return;
  TTool &t = Tools[size_t(row)];
  t.FileName = Bytes(Edit2->text());
  t.Parameters = Bytes(Edit3->text());
  t.Name = Bytes(Edit4->text());
  t.ShortCut = TextToShortCut(Bytes(Edit5->text())).value_or(0);
  if (ToolShortCutChanged) ToolShortCutChanged(row, t.ShortCut);
  item->setText(0, Qs(t.Name));
  item->setText(1, Qs(t.FileName));
  item->setText(2, Qs(ShortCutToText(t.ShortCut)));
}

// Loads a slot into the edits and makes it the one that typing changes. A row outside the slots is
// ignored, which leaves CurrentTool as it was; callers that need no tool selected set -1
// themselves.
void TfrmOptionsDlg::ToolsListViewSelectItem(int row) {
  if (row < 0 || row >= UserToolSlots) return;
  CurrentTool = row;
  const TTool &t = Tools[size_t(row)];
  const bool filling = FFilling;
  FFilling = true;
  const std::pair<QLineEdit *, QString> fields[] = {
      {Edit2, Qs(t.FileName)}, {Edit3, Qs(t.Parameters)}, {Edit4, Qs(t.Name)}, {Edit5, Qs(ShortCutToText(t.ShortCut)).toUpper()}};
  // An edit that already shows the text is left alone, since setText would move its cursor and
  // drop its undo history.
  for (const auto &[edit, text] : fields)
    if (edit->text() != text) edit->setText(text);
  FFilling = filling;
}

// Edit 0 "Pa&th:", 1 "Para&meters:", 2 "&Name:", 3 "&Shortcut:".
void TfrmOptionsDlg::ToolEditChanged(int edit) {
  // Does nothing while code fills the edits or no tool is selected. Past this line CurrentTool and
  // the list's current item are taken to be the same row: the slot comes from the one and the
  // columns from the other.
  if (FFilling || CurrentTool < 0) return;
  TTool &t = Tools[size_t(CurrentTool)];
  QTreeWidgetItem *item = ToolsListView->currentItem();
  switch (edit) {
    case 0:
      t.FileName = Bytes(Edit2->text());
      // Setting the name fires textChanged, which enters this method again as edit 2 and stores
      // the name and its column. A change of path therefore replaces a name typed by hand.
      // completeBaseName drops just the last suffix: "tool.v2.sh" gives "tool.v2".
      Edit4->setText(QFileInfo(Edit2->text()).completeBaseName());
      if (item) item->setText(1, Edit2->text());
      break;
    case 1: t.Parameters = Bytes(Edit3->text()); break;
    case 2:
      t.Name = Bytes(Edit4->text());
      if (item) item->setText(0, Edit4->text());
      break;
    case 3: {
      // Runs on each key, so a half typed shortcut that cannot be read sets 0 for the moment, and
      // listeners are told of that too. The column shows the shortcut as it was understood, which
      // can differ from the typed text.
      t.ShortCut = TextToShortCut(Bytes(Edit5->text())).value_or(0);
      if (item) item->setText(2, Qs(ShortCutToText(t.ShortCut)));
      if (ToolShortCutChanged) ToolShortCutChanged(CurrentTool, t.ShortCut);
      break;
    }
    default: break;
  }
  SetChanged();
}

void TfrmOptionsDlg::JvXPButton5Click() {
  // Appends at the end, wherever the cursor is: "-v" becomes "-v ", then the macro. The slot is
  // updated through the textChanged signal of setText.
  Edit3->setText(Edit3->text() + QStringLiteral(" ") + MacroCombo->currentText());
  Edit3->setFocus();
}

void TfrmOptionsDlg::actAddToolExecute() {
  // The limit is tested before the dialog opens, so nobody picks a program that cannot be kept. It
  // also keeps the new row's index below UserToolSlots, which AddToolItem needs to reach a slot.
  if (ToolCount() >= UserToolSlots) {
    FPresenter.MessageDlg("Only five tools are currently supported", TMsgKind::Warning, mbOK);
    return;
  }
  if (!ChooseProgram) return;
  const std::optional<std::string> file = ChooseProgram();
  if (!file) return;
  // On Unix a directory with search permission also counts as executable, hence the second test.
  if (!QFileInfo(Qs(*file)).isExecutable() || QFileInfo(Qs(*file)).isDir()) {
    FPresenter.MessageDlg("\"" + *file + "\" is not a program.", TMsgKind::Error, mbOK);
    return;
  }
  // The old selection is dropped and the edits blanked under FFilling; otherwise the clearing
  // would be written into the tool selected so far as empty texts.
  const bool filling = FFilling;
  FFilling = true;
  ToolsListView->setCurrentItem(nullptr);
  for (QLineEdit *e : {Edit2, Edit3, Edit4, Edit5}) e->clear();
  FFilling = filling;
  CurrentTool = -1;
  AddToolItem(*file);
  SetChanged();
}

void TfrmOptionsDlg::actRemoveToolExecute() {
  QTreeWidgetItem *item = ToolsListView->currentItem();
  const int row = ToolsListView->indexOfTopLevelItem(item);
  if (row < 0) return;
  // The slot goes first, because ToolCount must still include the row being removed. The list item
  // follows, which brings rows and slots back in step.
  RemoveToolSlot(Tools, ToolCount(), row);
  const bool filling = FFilling;
  // Deleting the current item makes the list pick another one and signal it. FFilling keeps that
  // signal from loading a slot in the middle of the removal.
  FFilling = true;
  delete item;
  CurrentTool = -1;
  FFilling = filling;
  if (ToolCount() == 0) {
    FFilling = true;
    for (QLineEdit *e : {Edit2, Edit3, Edit4, Edit5}) e->clear();
    FFilling = filling;
  } else {
    // The last remaining tool becomes current. The list may have picked that row already during
    // the delete, in which case setCurrentItem signals nothing, so the edits are loaded by a
    // direct call.
    ToolsListView->setCurrentItem(ToolsListView->topLevelItem(ToolCount() - 1));
    ToolsListViewSelectItem(ToolCount() - 1);
  }
  // The rows after the removed one now have lower slot numbers, so each slot's shortcut is
  // announced again, including those that are now free.
  if (ToolShortCutChanged)
    for (int i = 0; i < UserToolSlots; ++i) ToolShortCutChanged(i, Tools[size_t(i)].ShortCut);
  UpdateToolButtons();
  SetChanged();
}

// --- Search Path page

QWidget *TfrmOptionsDlg::BuildSearchPathPage() {
  // The list itself holds the search paths: LoadSearchPaths fills it, the buttons change it and
  // SearchPaths reads it back in row order. After each change PathRowsChanged brings buttons and
  // row colours up to date.
  auto *page = new QWidget(this);
  page->setObjectName(QStringLiteral("SearchPathPage"));
  auto *layout = new QVBoxLayout(page);
  auto *row = new QHBoxLayout();
  SearchPathListView = new QTreeWidget(page);
  SearchPathListView->setObjectName(QStringLiteral("SearchPathListView"));
  SearchPathListView->setRootIsDecorated(false);
  SearchPathListView->setHeaderLabels({QStringLiteral("Path")});
  row->addWidget(SearchPathListView, 1);
  auto *buttons = new QVBoxLayout();
  auto button = [&](const QString &caption, const char *name) {
    QPushButton *b = NewButton(page, caption, name);
    buttons->addWidget(b);
    return b;
  };
  AddPathButton = button(QStringLiteral("Add..."), "AddPathButton");
  RemovePathButton = button(QStringLiteral("Remove"), "RemovePathButton");
  PurgePathsButton = button(QStringLiteral("P&urge Invalid Paths"), "PurgePathsButton");
  PathUpButton = button(QString::fromUtf8("\u25B2"), "PathUpButton");
  PathDownButton = button(QString::fromUtf8("\u25BC"), "PathDownButton");
  PathUpButton->setToolTip(QStringLiteral("Move up"));
  PathDownButton->setToolTip(QStringLiteral("Move down"));
  buttons->addStretch(1);
  row->addLayout(buttons);
  layout->addLayout(row, 1);
  auto *note = new QLabel(QStringLiteral("NOTE: Search path is specific for each project."), page);
  note->setObjectName(QStringLiteral("SearchPathNote"));
  layout->addWidget(note);

  BrowseFolder = [this](const std::string &start) -> std::optional<std::string> {
    const QString dir = QFileDialog::getExistingDirectory(this, QStringLiteral("Browse for Folder"), Qs(start));
    if (dir.isEmpty()) return std::nullopt;
    return Bytes(dir);
  };
  connect(SearchPathListView, &QTreeWidget::currentItemChanged, this, [this] { PathRowsChanged(); });
  connect(AddPathButton, &QPushButton::clicked, this, [this] {
    QTreeWidgetItem *current = SearchPathListView->currentItem();
    // The dialog starts at the selected path, or gets an empty start when no row is selected.
    const std::string start = current ? Bytes(current->text(0)) : std::string();
    const std::optional<std::string> folder = BrowseFolder ? BrowseFolder(start) : std::nullopt;
    if (!folder) return;
    // A chosen folder is given its trailing delimiter here; paths from LoadSearchPaths are shown
    // as they come. The new row goes to the end and becomes current, ready for the move buttons.
    auto *item = new QTreeWidgetItem(SearchPathListView, {Qs(IncludeTrailingPathDelimiter(*folder))});
    SearchPathListView->setCurrentItem(item);
    PathRowsChanged();
    SetChanged();
  });
  connect(RemovePathButton, &QPushButton::clicked, this, [this] {
    // Deleting a tree item takes it out of the list, and deleting null does nothing. The list can
    // signal its new current row while the old one is still counted, so PathRowsChanged runs again
    // once the row is gone.
    delete SearchPathListView->currentItem();
    PathRowsChanged();
    SetChanged();
  });
  connect(PurgePathsButton, &QPushButton::clicked, this, [this] {
    // Goes from the last row to the first, so a deletion shifts only rows already visited.
    // Counting up, with rows 1 and 2 both missing, deleting row 1 would move row 2 into its place
    // and it would be skipped.
    for (int i = SearchPathListView->topLevelItemCount() - 1; i >= 0; --i)
      if (!FolderExists(Bytes(SearchPathListView->topLevelItem(i)->text(0)))) delete SearchPathListView->topLevelItem(i);
    PathRowsChanged();
    SetChanged();
  });
  connect(PathUpButton, &QPushButton::clicked, this, [this] { MovePath(-1); });
  connect(PathDownButton, &QPushButton::clicked, this, [this] { MovePath(1); });
  // Gives the buttons their state for the empty list. It touches the list and four of the buttons,
  // so they must all exist by now.
  PathRowsChanged();
  return page;
}

// Replaces the rows without calling SetChanged: filling the page is not an edit by the user.
void TfrmOptionsDlg::LoadSearchPaths(const TStringList &paths) {
  SearchPathListView->clear();
  for (int i = 0; i < paths.Count(); ++i) new QTreeWidgetItem(SearchPathListView, {Qs(paths[i])});
  PathRowsChanged();
}

TStringList TfrmOptionsDlg::SearchPaths() const {
  TStringList paths;
  for (int i = 0; i < SearchPathListView->topLevelItemCount(); ++i)
    paths.Add(Bytes(SearchPathListView->topLevelItem(i)->text(0)));
  return paths;
}

// Enabling of the buttons and the silver rows of missing folders.
void TfrmOptionsDlg::PathRowsChanged() {
  const int count = SearchPathListView->topLevelItemCount();
  // The row is -1 when nothing is selected, which disables Remove, Up and Down by the tests below.
  // With 3 rows and row 2 selected, Down is off because 2 + 1 is not below 3.
  const int row = SearchPathListView->indexOfTopLevelItem(SearchPathListView->currentItem());
  RemovePathButton->setEnabled(row >= 0);
  PurgePathsButton->setEnabled(count > 0);
  PathUpButton->setEnabled(row > 0);
  PathDownButton->setEnabled(row >= 0 && row + 1 < count);
  // Each call asks the file system about every row, so a folder created or removed meanwhile shows
  // its new state at the next change or selection.
  for (int i = 0; i < count; ++i) {
    QTreeWidgetItem *item = SearchPathListView->topLevelItem(i);
    item->setForeground(0, FolderExists(Bytes(item->text(0))) ? palette().color(QPalette::Text) : QColor(0xC0, 0xC0, 0xC0));
  }
}

void TfrmOptionsDlg::MovePath(int delta) {
  const int row = SearchPathListView->indexOfTopLevelItem(SearchPathListView->currentItem());
  const int to = row + delta;
  // The test of row is needed beside that of the target: with nothing selected, row -1 and delta 1
  // give target 0, which would pass as valid.
  if (row < 0 || to < 0 || to >= SearchPathListView->topLevelItemCount()) return;
  // takeTopLevelItem hands the item to the caller and insertTopLevelItem gives it back to the
  // list. Taking it out moves the selection to another row, so the item is made current again and
  // repeated clicks keep moving the same path.
  QTreeWidgetItem *item = SearchPathListView->takeTopLevelItem(row);
  SearchPathListView->insertTopLevelItem(to, item);
  SearchPathListView->setCurrentItem(item);
  PathRowsChanged();
  SetChanged();
}

// --- Colors page

QWidget *TfrmOptionsDlg::BuildColorsPage() {
  // The colours being edited live in PascalSyn, which the preview's lexer uses, and not in the
  // controls. ShowAttribute copies an attribute to the controls and AttributeEdited copies it
  // back; SaveScheme lays the result over the scheme last loaded.
  auto *page = new QWidget(this);
  page->setObjectName(QStringLiteral("ColorsPage"));
  auto *layout = new QVBoxLayout(page);
  auto *schemeRow = new QHBoxLayout();
  auto *schemeLabel = new QLabel(QStringLiteral("Color &scheme:"), page);
  cbColorScheme = new QComboBox(page);
  cbColorScheme->setObjectName(QStringLiteral("cbColorScheme"));
  cbColorScheme->setEditable(true);
  cbColorScheme->setCompleter(nullptr);  // the name is what is typed, never an earlier one completed
  cbColorScheme->setInsertPolicy(QComboBox::NoInsert);
  // The name becomes a file name in ConfigDir, so just letters, digits and underscores can be
  // typed. An empty name passes the validator; ChooseScheme checks for it.
  cbColorScheme->setValidator(
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[A-Za-z0-9_]*")), cbColorScheme));
  // Set before the signal is connected below, so this first name neither loads a scheme nor marks
  // the dialog as changed.
  cbColorScheme->setEditText(QStringLiteral("kolvaDream"));
  schemeLabel->setBuddy(cbColorScheme);
  NewSchemeButton = NewButton(page, QStringLiteral("&New Scheme"), "NewSchemeButton");
  DeleteSchemeButton = NewButton(page, QStringLiteral("&Delete"), "DeleteSchemeButton");
  schemeRow->addWidget(schemeLabel);
  schemeRow->addWidget(cbColorScheme, 1);
  schemeRow->addWidget(NewSchemeButton);
  schemeRow->addWidget(DeleteSchemeButton);
  layout->addLayout(schemeRow);

  auto *middle = new QHBoxLayout();
  AttributeList = new QListWidget(page);
  AttributeList->setObjectName(QStringLiteral("AttributeList"));
  AttributeList->setMaximumWidth(170);
  AttributeList->setMaximumHeight(140);
  middle->addWidget(AttributeList);
  auto *attributeBox = new QGroupBox(QStringLiteral("Attribute"), page);
  auto *form = new QFormLayout(attributeBox);
  ForegroundCombo = new TColorCombo(attributeBox);
  ForegroundCombo->setObjectName(QStringLiteral("ForegroundCombo"));
  BackgroundCombo = new TColorCombo(attributeBox);
  BackgroundCombo->setObjectName(QStringLiteral("BackgroundCombo"));
  form->addRow(QStringLiteral("&Foreground:"), ForegroundCombo);
  form->addRow(QStringLiteral("&Background:"), BackgroundCombo);
  auto *styles = new QGridLayout();
  const char *const captions[] = {"Bold", "Italic", "Underline", "Strikeout"};
  for (int i = 0; i < 4; ++i) {
    StyleChecks[i] = new QCheckBox(QString::fromLatin1(captions[i]), attributeBox);
    StyleChecks[i]->setObjectName(QString::fromLatin1(captions[i]) + QStringLiteral("Check"));
    styles->addWidget(StyleChecks[i], i / 2, i % 2);
    connect(StyleChecks[i], &QCheckBox::toggled, this, [this] { AttributeEdited(); });
  }
  form->addRow(QString(), styles);
  middle->addWidget(attributeBox, 1);
  layout->addLayout(middle);

  // The preview's gutter as the pages have it: marks, then line numbers.
  SynEdit1 = NewCodeControl(page, "SynEdit1", PascalSyn);
  SynEdit1->setText(QString::fromLatin1(PreviewText));
  SynEdit1->setReadOnly(true);
  SynEdit1->setMarginType(0, QsciScintilla::SymbolMargin);
  SynEdit1->setMarginType(1, QsciScintilla::NumberMargin);
  SynEdit1->setMarginWidth(0, 16);
  SynEdit1->setMarginWidth(1, QStringLiteral("000000"));
  layout->addWidget(SynEdit1, 1);

  connect(ForegroundCombo, &TColorCombo::ColorChosen, this, [this] { AttributeEdited(); });
  connect(BackgroundCombo, &TColorCombo::ColorChosen, this, [this] { AttributeEdited(); });
  connect(AttributeList, &QListWidget::currentRowChanged, this, [this] { ShowAttribute(); });
  // Fires for each key typed in the box as well as for a picked entry. A partial name that matches
  // no scheme file leaves the colours alone.
  connect(cbColorScheme, &QComboBox::currentTextChanged, this, [this](const QString &text) {
    if (FFilling) return;
    ChooseScheme(Bytes(text));
    SetChanged();
  });
  connect(NewSchemeButton, &QPushButton::clicked, this, &TfrmOptionsDlg::NewScheme);
  connect(DeleteSchemeButton, &QPushButton::clicked, this, &TfrmOptionsDlg::DeleteScheme);
  return page;
}

void TfrmOptionsDlg::ChooseScheme(const std::string &name) {
  TColorScheme scheme;
  // The file is read into a local scheme, so a name that cannot be loaded changes nothing: the
  // highlighters and FLoadedScheme keep the previous colours. A new name thus starts from the
  // colours on show, and SaveScheme writes them under it.
  if (!Trim(name).empty() && scheme.LoadFromFile(ConfigDir + Trim(name) + ".col")) {
    FLoadedScheme = scheme;
    FLoadedSchemeFile = ConfigDir + Trim(name) + ".col";
    // All three highlighters take the scheme, although this page lists and edits only the Pascal
    // attributes.
    for (THighlighter *h : {&PascalSyn, &CSyn, &BasicSyn}) h->LoadScheme(scheme);
  }
  ListAttributes();
}

void TfrmOptionsDlg::ListAttributes() {
  // The selected row is remembered because clear() loses it. With none selected it becomes the
  // first; with row 7 and only 5 attributes, min(7, 4) selects the last. An empty list gives -1,
  // which ShowAttribute ignores.
  const int row = std::max(0, AttributeList->currentRow());
  const bool filling = FFilling;
  FFilling = true;
  AttributeList->clear();
  for (int i = 0; i < PascalSyn.AttributeCount(); ++i) {
    auto *item = new QListWidgetItem(Qs(PascalSyn.Attribute(i).Name), AttributeList);
    item->setData(Qt::UserRole, i);
  }
  AttributeList->setCurrentRow(std::min(row, AttributeList->count() - 1));
  FFilling = filling;
  ShowAttribute();
}

void TfrmOptionsDlg::ShowAttribute() {
  const int index = AttributeList->currentRow();
  if (index < 0 || index >= PascalSyn.AttributeCount()) return;
  const TSchemeAttribute &a = PascalSyn.Attribute(index);
  const bool filling = FFilling;
  // Without this, the first check box to change would fire AttributeEdited, which would read the
  // other boxes while they still show the previous attribute and write that mix into this one.
  FFilling = true;
  ForegroundCombo->SetColor(a.Foreground);
  BackgroundCombo->SetColor(a.Background);
  // Bit i of Style belongs to box i: 1 Bold, 2 Italic, 4 Underline, 8 Strikeout. A Style of 5
  // checks Bold and Underline. AttributeEdited builds the value from the same order, so the
  // captions must not be rearranged alone.
  for (int i = 0; i < 4; ++i) StyleChecks[i]->setChecked(a.Style & (1 << i));
  FFilling = filling;
}

void TfrmOptionsDlg::AttributeEdited() {
  const int index = AttributeList->currentRow();
  if (FFilling || index < 0 || index >= PascalSyn.AttributeCount()) return;
  // Starts from a copy so that the name, which has no control here, is kept. The style is built
  // anew from the boxes, so unchecking one clears its bit.
  TSchemeAttribute a = PascalSyn.Attribute(index);
  a.Foreground = ForegroundCombo->Color();
  a.Background = BackgroundCombo->Color();
  a.Style = 0;
  for (int i = 0; i < 4; ++i)
    if (StyleChecks[i]->isChecked()) a.Style |= 1 << i;
  PascalSyn.SetAttribute(index, a);
  SetChanged();
}

// The preview's attributes over the scheme as its file held it: attributes
// of the other languages in the file stay.
bool TfrmOptionsDlg::SaveScheme(std::string *error) {
  const std::string name = SchemeName();
  TColorScheme scheme = FLoadedScheme;
  // Starts from the loaded scheme and sets just the attributes PascalSyn has.
  for (int i = 0; i < PascalSyn.AttributeCount(); ++i) scheme.Set(PascalSyn.Attribute(i));
  const std::string file = ConfigDir + name + ".col";
  // The scheme as its file held it, unchanged: the file stays, with what
  // another window wrote there meanwhile.
  const auto same = [](const TSchemeAttribute &a, const TSchemeAttribute &b) {
    return a.Name == b.Name && a.Background == b.Background && a.Foreground == b.Foreground && a.Style == b.Style;
  };
  const auto &now = scheme.Attributes(), &was = FLoadedScheme.Attributes();
  std::error_code ec;
  // Writing is skipped only if the name is that of the loaded file, the file still exists and no
  // attribute differs. A changed name or a vanished file leads to a write even with equal colours.
  // The sizes are compared first because this form of std::equal reads as many elements from the
  // second range as the first one has.
  if (file == FLoadedSchemeFile && std::filesystem::is_regular_file(file, ec) && now.size() == was.size() &&
      std::equal(now.begin(), now.end(), was.begin(), same))
    return true;
  // On failure the loaded scheme and its file name stay as they were, so a later attempt compares
  // against the right state and writes again.
  if (!scheme.SaveToFile(file, error)) return false;
  FLoadedScheme = scheme;
  FLoadedSchemeFile = file;
  if (std::find(FSchemeNames.begin(), FSchemeNames.end(), name) == FSchemeNames.end()) {
    FSchemeNames.push_back(name);
    // Adding an entry can change the box's text, as when the list was empty. FFilling keeps that
    // from loading a scheme, and the typed text is put back afterwards.
    const bool filling = FFilling;
    FFilling = true;
    const QString text = cbColorScheme->currentText();
    cbColorScheme->addItem(Qs(name));
    cbColorScheme->setEditText(text);
    FFilling = filling;
  }
  return true;
}

void TfrmOptionsDlg::NewScheme() {
  // Names are collected from the box's entries, so a name that is typed but not yet saved is not
  // among them.
  std::vector<std::string> names;
  for (int i = 0; i < cbColorScheme->count(); ++i) names.push_back(Bytes(cbColorScheme->itemText(i)));
  const std::string name = NewSchemeName(names);
  if (name.empty()) {
    FPresenter.MessageDlg("Too many schemes(100)", TMsgKind::Error, mbOK);
    return;
  }
  // Goes through the text signal like typing does, so it also marks the dialog as changed. Nothing
  // is written here; the file and the list entry come with SaveScheme.
  cbColorScheme->setEditText(Qs(name));
  cbColorScheme->setFocus();
}

void TfrmOptionsDlg::DeleteScheme() {
  const std::string name = SchemeName();
  // Built-in schemes are turned away before the question is asked.
  if (IsBuiltInScheme(name)) {
    FPresenter.MessageDlg("Cannot erase system section.", TMsgKind::Warning, mbOK);
    return;
  }
  if (!FPresenter.Confirm("Are you sure that you want to delete " + name + "?")) return;
  // The error_code form does not throw, and a file that is not there is no error to it.
  std::error_code ec;
  fs::remove(ConfigDir + name + ".col", ec);
}

// --- Auto Correct page

QWidget *TfrmOptionsDlg::BuildAutoCorrectPage() {
  auto *page = new QWidget(this);
  page->setObjectName(QStringLiteral("AutoCorrectPage"));
  auto *layout = new QVBoxLayout(page);
  auto *checks = new QHBoxLayout();
  checks->addWidget(AddCheck(page, 5, "&Enable Auto Correct", true));
  JvXPCheckbox1 = new QCheckBox(QStringLiteral("Auto Correct Case"), page);
  JvXPCheckbox1->setObjectName(QStringLiteral("JvXPCheckbox1"));
  // Checked before the signal is connected, so building the page does not count as a change.
  JvXPCheckbox1->setChecked(true);
  connect(JvXPCheckbox1, &QCheckBox::toggled, this, [this] { SetChanged(); });
  checks->addWidget(JvXPCheckbox1);
  checks->addStretch(1);
  layout->addLayout(checks);
  CorrectValuesListEditor = NewPairGrid(page, "CorrectValuesListEditor", QStringLiteral("Original"),
                                        QStringLiteral("Corrected"));
  layout->addWidget(CorrectValuesListEditor, 1);
  auto *form = new QFormLayout();
  OriginalEdit = NewEdit(page, "OriginalEdit");
  CorrectedEdit = NewEdit(page, "CorrectedEdit");
  form->addRow(QStringLiteral("Ori&ginal:"), OriginalEdit);
  form->addRow(QStringLiteral("Correc&ted:"), CorrectedEdit);
  layout->addLayout(form);
  AddButtonRow(page, layout, QStringLiteral("&Add"), "AddCorrectButton", AddCorrectButton, "RemoveCorrectButton",
               RemoveCorrectButton);

  // Needs the box made by AddCheck(page, 5, ...) above, so the connection has to come after it.
  connect(CheckBox[5], &QCheckBox::toggled, this, [this] { UpdateCorrectEnabled(); });
  connect(CorrectValuesListEditor, &QTableWidget::currentCellChanged, this, [this] { CorrectRowSelected(); });
  // textEdited fires for typing but not for setText. CorrectRowSelected can therefore fill both
  // edits without writing back into the grid, and this page needs no FFilling for it.
  for (QLineEdit *edit : {OriginalEdit, CorrectedEdit})
    connect(edit, &QLineEdit::textEdited, this, [this] { CorrectEdited(); });
  connect(AddCorrectButton, &QPushButton::clicked, this, [this] {
    const int row = CorrectValuesListEditor->rowCount();
    CorrectValuesListEditor->insertRow(row);
    // Both cells get items before the row is made current, and making it current blanks the edits
    // through CorrectRowSelected. The row counts as an entry only once it has an original text;
    // until then CorrectPairs leaves it out.
    SetCell(*CorrectValuesListEditor, row, 0, QString());
    SetCell(*CorrectValuesListEditor, row, 1, QString());
    CorrectValuesListEditor->setCurrentCell(row, 0);
    OriginalEdit->setFocus();
    SetChanged();
  });
  connect(RemoveCorrectButton, &QPushButton::clicked, this, [this] {
    const int row = CorrectValuesListEditor->currentRow();
    if (row < 0 || CorrectValuesListEditor->rowCount() == 0) return;
    if (!FPresenter.Confirm(RemoveQuestion)) return;
    CorrectValuesListEditor->removeRow(row);
    // The grid may pick a new current row while the old one is still being removed, so the edits
    // are read again from the final rows.
    CorrectRowSelected();
    SetChanged();
  });
  return page;
}

void TfrmOptionsDlg::UpdateCorrectEnabled() {
  const bool on = CheckBox[5]->isChecked();
  CorrectValuesListEditor->setEnabled(on);
  QPalette p = CorrectValuesListEditor->palette();
  // The first setColor covers all colour groups, the disabled one included, so the disabled colour
  // must be set after it. In the other order an enabled grid's palette would hold white for the
  // disabled state as well.
  p.setColor(QPalette::Base, on ? QColor(Qt::white) : DisabledGrid);
  p.setColor(QPalette::Disabled, QPalette::Base, DisabledGrid);
  CorrectValuesListEditor->setPalette(p);
}

void TfrmOptionsDlg::CorrectRowSelected() {
  // With no current row the edits are emptied, as after the last pair is removed. CorrectEdited
  // then ignores typing for the same reason.
  const int row = CorrectValuesListEditor->currentRow();
  OriginalEdit->setText(row >= 0 ? Cell(*CorrectValuesListEditor, row, 0) : QString());
  CorrectedEdit->setText(row >= 0 ? Cell(*CorrectValuesListEditor, row, 1) : QString());
}

void TfrmOptionsDlg::CorrectEdited() {
  const int row = CorrectValuesListEditor->currentRow();
  if (row < 0) return;
  SetCell(*CorrectValuesListEditor, row, 0, OriginalEdit->text());
  SetCell(*CorrectValuesListEditor, row, 1, CorrectedEdit->text());
  SetChanged();
}

void TfrmOptionsDlg::SetCorrectPairs(const std::vector<std::pair<std::string, std::string>> &pairs) {
  CorrectValuesListEditor->setRowCount(0);
  for (const auto &[original, corrected] : pairs) {
    const int row = CorrectValuesListEditor->rowCount();
    CorrectValuesListEditor->insertRow(row);
    SetCell(*CorrectValuesListEditor, row, 0, Latin1(original));
    SetCell(*CorrectValuesListEditor, row, 1, Latin1(corrected));
  }
  // Selecting the first row fills the edits through the signal. The direct call after it covers an
  // empty list, where the edits would otherwise keep the texts of a pair that is gone.
  if (CorrectValuesListEditor->rowCount() > 0) CorrectValuesListEditor->setCurrentCell(0, 0);
  CorrectRowSelected();
}

std::vector<std::pair<std::string, std::string>> TfrmOptionsDlg::CorrectPairs() const {
  std::vector<std::pair<std::string, std::string>> pairs;
  for (int row = 0; row < CorrectValuesListEditor->rowCount(); ++row) {
    const std::string original = FromLatin1(Cell(*CorrectValuesListEditor, row, 0));
    // "=" separates the two texts where they are stored.
    if (Trim(original).empty() || original.find('=') != std::string::npos) continue;
    pairs.emplace_back(original, FromLatin1(Cell(*CorrectValuesListEditor, row, 1)));
  }
  return pairs;
}

// --- Auto Complete page

QWidget *TfrmOptionsDlg::BuildAutoCompletePage() {
  // Key word and description live in the grid, the code in TemplateCodes, where entry n belongs to
  // row n. Adding and removing must change both, or codes would slide to other key words. The
  // edits show the current row and write back to it as the user types.
  auto *page = new QWidget(this);
  page->setObjectName(QStringLiteral("AutoCompletePage"));
  auto *layout = new QVBoxLayout(page);
  AutoCompleteListEditor = NewPairGrid(page, "AutoCompleteListEditor", QStringLiteral("Key word"),
                                       QStringLiteral("Description"));
  layout->addWidget(AutoCompleteListEditor, 1);
  auto *form = new QFormLayout();
  KeyWordEdit = NewEdit(page, "KeyWordEdit");
  DescriptionEdit = NewEdit(page, "DescriptionEdit");
  form->addRow(QStringLiteral("Key word:"), KeyWordEdit);
  form->addRow(QStringLiteral("Description:"), DescriptionEdit);
  layout->addLayout(form);
  layout->addWidget(new QLabel(QStringLiteral("Code:"), page));
  // This editor and the Colors page's preview share PascalSyn, so both work from the same
  // attributes.
  CodeEdit = NewCodeControl(page, "CodeEdit", PascalSyn);
  CodeEdit->setMarginWidth(0, 0);
  CodeEdit->setMinimumHeight(90);
  layout->addWidget(CodeEdit, 1);
  AddButtonRow(page, layout, QStringLiteral("&Add"), "AddTemplateButton", AddTemplateButton, "RemoveTemplateButton",
               RemoveTemplateButton);
  // The box is not put into the layout; left visible it would be drawn at the page's top left
  // corner, over the grid.
  AddCheck(page, 1, "&Enable Auto Complete", true)->hide();

  connect(AutoCompleteListEditor, &QTableWidget::currentCellChanged, this, [this] { TemplateRowSelected(); });
  for (QLineEdit *edit : {KeyWordEdit, DescriptionEdit})
    connect(edit, &QLineEdit::textEdited, this, [this] { TemplateEdited(); });
  // textChanged of the code editor also fires when code sets the text, unlike textEdited of the
  // two line edits. This is why TemplateRowSelected has to set FFilling.
  connect(CodeEdit, &QsciScintilla::textChanged, this, [this] { TemplateCodeEdited(); });
  connect(AddTemplateButton, &QPushButton::clicked, this, [this] {
    const int row = AutoCompleteListEditor->rowCount();
    AutoCompleteListEditor->insertRow(row);
    SetCell(*AutoCompleteListEditor, row, 0, QString());
    SetCell(*AutoCompleteListEditor, row, 1, QString());
    // The code must be in place before setCurrentCell, whose signal shows the row at once;
    // otherwise the editor would come up empty for a template that does have code.
    TemplateCodes.push_back(NewTemplateCode);
    AutoCompleteListEditor->setCurrentCell(row, 0);
    KeyWordEdit->setFocus();
    SetChanged();
  });
  connect(RemoveTemplateButton, &QPushButton::clicked, this, [this] {
    const int row = AutoCompleteListEditor->currentRow();
    if (row < 0) return;
    if (!FPresenter.Confirm(RemoveQuestion)) return;
    // Until the erase, rows and codes are out of step, and a selection signal in between can show
    // a neighbour's code. It only reads, under FFilling, so nothing is stored wrongly, and the
    // final TemplateRowSelected shows the right one.
    AutoCompleteListEditor->removeRow(row);
    if (size_t(row) < TemplateCodes.size()) TemplateCodes.erase(TemplateCodes.begin() + row);
    TemplateRowSelected();
    SetChanged();
  });
  return page;
}

void TfrmOptionsDlg::SetTemplates(const std::vector<TAutoCompleteTemplate> &templates) {
  const bool filling = FFilling;
  FFilling = true;
  AutoCompleteListEditor->setRowCount(0);
  TemplateCodes.clear();
  for (const TAutoCompleteTemplate &t : templates) {
    const int row = AutoCompleteListEditor->rowCount();
    AutoCompleteListEditor->insertRow(row);
    SetCell(*AutoCompleteListEditor, row, 0, Latin1(t.Key));
    SetCell(*AutoCompleteListEditor, row, 1, Latin1(t.Description));
    // Codes are kept as bytes exactly as given; they are converted only for display, and trimmed
    // only once edited.
    TemplateCodes.push_back(t.Code);
  }
  if (AutoCompleteListEditor->rowCount() > 0) AutoCompleteListEditor->setCurrentCell(0, 0);
  FFilling = filling;
  // Needed for an empty list, where no row becomes current and the edits would keep their old
  // texts.
  TemplateRowSelected();
  // Built from what the page gives back and not from the argument, so it has passed through the
  // same conversions as any later result of Templates() and can be compared with one.
  FShownTemplates = TAutoCompleteTemplates::FileText(Templates());
}

std::vector<TAutoCompleteTemplate> TfrmOptionsDlg::Templates() const {
  std::vector<TAutoCompleteTemplate> templates;
  for (int row = 0; row < AutoCompleteListEditor->rowCount(); ++row) {
    TAutoCompleteTemplate t;
    t.Key = FromLatin1(Cell(*AutoCompleteListEditor, row, 0));
    t.Description = FromLatin1(Cell(*AutoCompleteListEditor, row, 1));
    // Unlike CorrectPairs, this leaves no row out, even with an empty key word. A row without a
    // code entry gives an empty code.
    t.Code = size_t(row) < TemplateCodes.size() ? TemplateCodes[size_t(row)] : std::string();
    templates.push_back(t);
  }
  return templates;
}

void TfrmOptionsDlg::TemplateRowSelected() {
  const int row = AutoCompleteListEditor->currentRow();
  const bool filling = FFilling;
  FFilling = true;
  KeyWordEdit->setText(row >= 0 ? Cell(*AutoCompleteListEditor, row, 0) : QString());
  DescriptionEdit->setText(row >= 0 ? Cell(*AutoCompleteListEditor, row, 1) : QString());
  // Covers both no current row and a row without a code yet. With no row the editor also becomes
  // read-only, since there is no template to take the typing.
  const std::string code = row >= 0 && size_t(row) < TemplateCodes.size() ? TemplateCodes[size_t(row)] : "";
  CodeEdit->setText(Latin1(code));
  CodeEdit->setReadOnly(row < 0);
  FFilling = filling;
}

void TfrmOptionsDlg::TemplateEdited() {
  const int row = AutoCompleteListEditor->currentRow();
  if (FFilling || row < 0) return;
  // Writes both cells whichever edit was typed in; the other edit still holds what its cell has.
  SetCell(*AutoCompleteListEditor, row, 0, KeyWordEdit->text());
  SetCell(*AutoCompleteListEditor, row, 1, DescriptionEdit->text());
  SetChanged();
}

void TfrmOptionsDlg::TemplateCodeEdited() {
  const int row = AutoCompleteListEditor->currentRow();
  if (FFilling || row < 0 || size_t(row) >= TemplateCodes.size()) return;
  // Only the stored copy is trimmed. The editor keeps the text as typed, so a space or new line at
  // the end is not taken away while the user goes on writing.
  TemplateCodes[size_t(row)] = TrimRight(FromLatin1(CodeEdit->text()));
  SetChanged();
}
