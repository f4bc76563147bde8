/*
 * Searches the current file, the open files or a folder tree for a text and lists the hits in a
 * table, all on the calling thread. OK runs Search, which records the choices in FAccepted, clears
 * the table and has RunSearch hand files one by one to JvSearchFile1FindFile. Hits enter the table
 * at once; skipped and unreadable files are collected and appended after them. A folder search
 * calls Pump between entries, and FStop, set by reject, ends it at the next check. FSearching
 * keeps a second search from starting meanwhile. FAccepted, not the state of the controls, is what
 * goes to findfiles.ini.
 */
#include "FindInFiles.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>

#include "CodeEditor.h"
#include "platform/PathUtils.h"
#include "platform/SafeFile.h"
#include "platform/SettingsFiles.h"
#include "platform/StrUtils.h"
#include "platform/TIniFile.h"

namespace fs = std::filesystem;

// The masks offered in the "Files mask" box after those of the user's history. Their order here is
// the order in the list.
const char *const FindFileMasks[] = {"*.*",   "*.zeul", "*.c",   "*.h", "*.pas", "*.bas",
                                     "*.txt", "*.asm",  "*.inc", "*.s", "*.qdx"};
// Derived from the array, so that a mask added above is counted without a change here.
const int FindFileMaskCount = int(sizeof FindFileMasks / sizeof FindFileMasks[0]);

namespace {
// Shown in the mask box while the settings hold no mask; the first item of the list would
// otherwise be "*.*".
const char *const DefaultMask = "*.zeul";
const char *const UnreadableText = "The file cannot be read; it was not searched.";
const char *const NoFolderText = "No folder was given (Path is empty): nothing was searched.";
const char *const FolderNotThereText = "The folder is not there: nothing was searched.";
const char *const NoFolderThereText = "This is no folder: nothing was searched.";
const char *const UnreadableFolderText = "The folder cannot be read; it was not searched.";
const char *const HiddenFileText = "A hidden file (its name starts with \".\"); it was not searched.";
const char *const HiddenFolderText = "A hidden folder (its name starts with \".\"); it was not searched.";
const char *const NoRegularFileText = "This is no regular file (a FIFO, a socket or a device); it was not searched.";
const char *const LinkToNothingText = "The link leads nowhere; it was not searched.";
// The values are also the indexes of WhereButtons and what the settings keep as Where, so
// renumbering them would change the meaning of a stored choice and the order of the radio buttons
// must match.
enum TWhere { wCurrentFile = 0, wOpenedFiles = 1, wFolders = 2 };

// Paths, masks and histories cross between Qt and std::string in the locale's 8-bit encoding, the
// form in which they are handed to the file system. The lines of a searched file do not go through
// here: they are in their page's encoding (PageText, PageBytes).
QString Text(const std::string &bytes) { return QString::fromLocal8Bit(bytes.c_str()); }
std::string Bytes(const QString &text) { return text.toLocal8Bit().toStdString(); }

// True for a regular file, or a link to one; an empty path, a folder or a path that cannot be
// examined gives false. The error_code overload keeps a failed lookup from throwing.
bool FileOnDisk(const std::string &path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

// Takes the items of the list, not what is typed in the edit box: Search pushes the typed text
// onto the history itself.
std::vector<std::string> ComboItems(const QComboBox &combo) {
  std::vector<std::string> items;
  for (int i = 0; i < combo.count(); ++i) items.push_back(Bytes(combo.itemText(i)));
  return items;
}
}  // namespace

// Splits a mask list at ";" and "," into wildcard filters, trimming blanks and dropping empty
// parts: "*.c; *.h,,*.*" gives "*.c", "*.h" and "*". A list with nothing in it gives "*", so an
// empty mask box means every name.
std::vector<std::string> FindMaskFilters(const std::string &masks) {
  std::vector<std::string> filters;
  std::string cur;
  auto flush = [&] {
    const std::string m = Trim(cur);
    cur.clear();
    if (m.empty()) return;
    // As a wildcard, "*.*" asks for a dot in the name and would miss a file such as "Makefile";
    // "*" takes that too.
    filters.push_back(m == "*.*" ? "*" : m);
  };
  for (const char c : masks) {
    if (c == ';' || c == ',')
      flush();
    else
      cur += c;
  }
  // The last mask has no separator behind it, so it is still in `cur` here.
  flush();
  if (filters.empty()) filters.push_back("*");
  return filters;
}

// --- results window

TfrmFind::TfrmFind(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("frmFind"));
  setWindowTitle(QStringLiteral("Find"));
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  SearchResults = new QTreeWidget(this);
  SearchResults->setObjectName(QStringLiteral("SearchResults"));
  SearchResults->setRootIsDecorated(false);
  SearchResults->setUniformRowHeights(true);
  SearchResults->setSelectionBehavior(QAbstractItemView::SelectRows);
  SearchResults->setEditTriggers(QAbstractItemView::NoEditTriggers);
  SearchResults->setAlternatingRowColors(false);
  // Cells with grid lines. A style sheet that styles the items draws their
  // selected state from the sheet alone: without a rule of its own the
  // selected row is drawn with neither its colours nor its text.
  SearchResults->setStyleSheet(QStringLiteral(
      "QTreeView { background: white; } QTreeView::item { border-right: 1px solid #d8d8d8; border-bottom: 1px solid "
      "#d8d8d8; } QTreeView::item:selected { background: palette(highlight); color: palette(highlighted-text); }"));
  SearchResults->setHeaderLabels({QStringLiteral("Line/Column"), QStringLiteral("File Name"), QStringLiteral("Text")});
  SearchResults->setColumnWidth(0, 100);
  SearchResults->setColumnWidth(1, 300);
  SearchResults->setColumnWidth(2, 300);
  SearchResults->header()->setStretchLastSection(true);
  layout->addWidget(SearchResults);
  // A row's index in the tree is its index in FRows. This holds because the rows are top-level
  // items in the order they were added; sorting the tree alone would open the wrong files.
  connect(SearchResults, &QTreeWidget::itemDoubleClicked, this,
          [this](QTreeWidgetItem *item, int) { OpenRow(SearchResults->indexOfTopLevelItem(item)); });
}

TfrmFind::~TfrmFind() { ClearResults(); }

// The tree and FRows are emptied together, as each row needs its entry at the same index.
void TfrmFind::ClearResults() {
  SearchResults->clear();
  FRows.clear();
}

// Adds a hit as a row and its position to FRows. The line's text is still in the bytes of its
// file, so `utf8` must say how that file was searched; the file name is in the locale's encoding
// and is converted separately.
void TfrmFind::AddHit(const TFindData &data, const std::string &text, bool utf8) {
  auto *item = new QTreeWidgetItem(SearchResults);
  item->setText(0, QStringLiteral("%1/%2").arg(data.Line).arg(data.Column));
  item->setText(1, Text(data.FileName));
  item->setText(2, PageText(text, utf8));
  FRows.push_back(data);
}

void TfrmFind::AddUnreadable(const std::string &fileName) { AddSkipped(fileName, UnreadableText); }

void TfrmFind::AddSkipped(const std::string &fileName, const std::string &why) {
  auto *item = new QTreeWidgetItem(SearchResults);
  item->setText(1, Text(fileName));
  item->setText(2, QString::fromStdString(why));
  item->setForeground(2, QColor(0x80, 0, 0));
  FRows.push_back({0, 0, fileName});
}

void TfrmFind::AddNote(const std::string &text) {
  auto *item = new QTreeWidgetItem(SearchResults);
  item->setText(2, QString::fromStdString(text));
  item->setForeground(2, QColor(0x80, 0, 0));
  // A note belongs to no file, but still needs an entry: without it the rows after it would be off
  // by one against FRows. Its empty file name makes OpenRow do nothing.
  FRows.push_back({});
}

int TfrmFind::RowCount() const { return int(FRows.size()); }

// A row out of range throws std::out_of_range; a negative one does too, as it becomes a huge
// size_t.
const TFindData &TfrmFind::RowData(int row) const { return FRows.at(size_t(row)); }

// Opens the row's file and then moves to the hit. A row outside the table (-1 for no item), a
// note, a folder or a file deleted since the search is ignored.
void TfrmFind::OpenRow(int row) {
  if (row < 0 || row >= RowCount()) return;
  // A copy, not a reference: OpenFile runs code from outside this class, and a ClearResults during
  // it would leave a reference dangling.
  const TFindData d = FRows[size_t(row)];
  if (!FileOnDisk(d.FileName) || !OpenFile) return;
  OpenFile(d.FileName);
  if (d.Line > 0 && GotoLineColumn) GotoLineColumn(d.Line, d.Column);
}

// --- the dialog

TFindTextFrm::TFindTextFrm(TfrmFind &results, const std::string &configDir, QWidget *parent)
    : QDialog(parent), ProgramFolder(IncludeTrailingPathDelimiter(configDir)), FResults(results) {
  setObjectName(QStringLiteral("FindTextFrm"));
  setWindowTitle(QStringLiteral("Find Text"));
  setWindowFlags((windowFlags() | Qt::WindowStaysOnTopHint) & ~Qt::WindowContextHelpButtonHint);
  auto *layout = new QVBoxLayout(this);
  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName(QStringLiteral("PageControl1"));
  auto *page = new QWidget(PageControl1);
  PageControl1->addTab(page, QStringLiteral("Find In Files"));
  layout->addWidget(PageControl1);
  auto *pageLayout = new QVBoxLayout(page);

  auto *textRow = new QFormLayout();
  TextToFindCombo = new QComboBox(page);
  TextToFindCombo->setObjectName(QStringLiteral("TextToFindCombo"));
  TextToFindCombo->setEditable(true);
  TextToFindCombo->setCompleter(nullptr);  // what is typed is what is searched
  TextToFindCombo->setInsertPolicy(QComboBox::NoInsert);
  TextToFindCombo->setMaxVisibleItems(10);
  TextToFindCombo->setMinimumWidth(320);
  textRow->addRow(QStringLiteral("&Text to find:"), TextToFindCombo);
  pageLayout->addLayout(textRow);

  auto *row = new QHBoxLayout();
  auto *options = new QGroupBox(QStringLiteral("Options"), page);
  auto *optionsLayout = new QVBoxLayout(options);
  CheckBox2 = new QCheckBox(QStringLiteral("&Case sensitive"), options);
  CheckBox2->setObjectName(QStringLiteral("CheckBox2"));
  CheckBox4 = new QCheckBox(QStringLiteral("&Whole words"), options);
  CheckBox4->setObjectName(QStringLiteral("CheckBox4"));
  optionsLayout->addWidget(CheckBox2);
  optionsLayout->addWidget(CheckBox4);
  optionsLayout->addStretch(1);
  row->addWidget(options);
  RadioGroup4 = new QGroupBox(QStringLiteral("Where"), page);
  RadioGroup4->setObjectName(QStringLiteral("RadioGroup4"));
  auto *whereLayout = new QVBoxLayout(RadioGroup4);
  // In the order of TWhere, as the loop index becomes the button's place in WhereButtons.
  const char *const where[] = {"C&urrent file", "&All opened files", "Search in &directories"};
  for (int i = 0; i < 3; ++i) {
    WhereButtons[i] = new QRadioButton(QString::fromUtf8(where[i]), RadioGroup4);
    WhereButtons[i]->setObjectName(QStringLiteral("Where%1").arg(i));
    whereLayout->addWidget(WhereButtons[i]);
    // UpdateWhere reads all three buttons and the folder controls made further down. Nothing is
    // checked until LoadSettings at the end of the constructor, so the signal cannot arrive before
    // they exist.
    connect(WhereButtons[i], &QRadioButton::toggled, this, [this](bool) { UpdateWhere(); });
  }
  row->addWidget(RadioGroup4);
  pageLayout->addLayout(row);

  auto *folderBox = new QGroupBox(QStringLiteral("Search directory options"), page);
  auto *folderLayout = new QFormLayout(folderBox);
  FileMaskCombo = new QComboBox(folderBox);
  FileMaskCombo->setObjectName(QStringLiteral("FileMaskCombo"));
  FileMaskCombo->setEditable(true);
  FileMaskCombo->setCompleter(nullptr);  // what is typed is what is searched
  FileMaskCombo->setInsertPolicy(QComboBox::NoInsert);
  folderLayout->addRow(QStringLiteral("Files mask:"), FileMaskCombo);
  auto *pathRow = new QHBoxLayout();
  PathCombo = new QComboBox(folderBox);
  PathCombo->setObjectName(QStringLiteral("PathCombo"));
  PathCombo->setEditable(true);
  PathCombo->setCompleter(nullptr);  // what is typed is what is searched
  PathCombo->setInsertPolicy(QComboBox::NoInsert);
  PathCombo->setMaxVisibleItems(10);
  Button4 = new QPushButton(QStringLiteral("..."), folderBox);
  Button4->setObjectName(QStringLiteral("Button4"));
  Button4->setFixedWidth(32);
  pathRow->addWidget(PathCombo, 1);
  pathRow->addWidget(Button4);
  auto *pathLabel = new QLabel(QStringLiteral("Pat&h:"), folderBox);
  pathLabel->setBuddy(PathCombo);
  folderLayout->addRow(pathLabel, pathRow);
  CheckBox5 = new QCheckBox(QStringLiteral("Include &subdirectories"), folderBox);
  CheckBox5->setObjectName(QStringLiteral("CheckBox5"));
  folderLayout->addRow(QString(), CheckBox5);
  pageLayout->addWidget(folderBox);

  auto *buttons = new QHBoxLayout();
  buttons->addStretch(1);
  Button1 = new QPushButton(QStringLiteral("OK"), this);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setDefault(true);
  Button2 = new QPushButton(QStringLiteral("Cancel"), this);
  Button2->setObjectName(QStringLiteral("Button2"));
  buttons->addWidget(Button1);
  buttons->addWidget(Button2);
  layout->addLayout(buttons);

  // Held in a replaceable function, so the folder can be chosen without the system's dialog. No
  // value means the choice was cancelled, and the path box then stays as it is.
  BrowseFolder = [this](const std::string &start) -> std::optional<std::string> {
    const QString dir = QFileDialog::getExistingDirectory(this, QStringLiteral("Browse for Folder"), Text(start));
    if (dir.isEmpty()) return std::nullopt;
    return Bytes(dir);
  };
  // OK needs a text and no running search. The FSearching test matters because the box can still
  // be edited during a folder search, which would otherwise enable the button again.
  connect(TextToFindCombo, &QComboBox::editTextChanged, this,
          [this](const QString &text) { Button1->setEnabled(!text.isEmpty() && !FSearching); });
  connect(Button1, &QPushButton::clicked, this, [this] { Search(); });
  connect(Button2, &QPushButton::clicked, this, [this] { reject(); });
  connect(Button4, &QPushButton::clicked, this, [this] {
    if (!BrowseFolder) return;
    if (const auto folder = BrowseFolder(Bytes(PathCombo->currentText())))
      PathCombo->setEditText(Text(IncludeTrailingPathDelimiter(*folder)));
  });
  // Must follow the creation of the widgets, as it fills them. The button is set once more after
  // it, because a box that stays empty sends no editTextChanged.
  LoadSettings();
  Button1->setEnabled(!TextToFindCombo->currentText().isEmpty());
}

TFindTextFrm::~TFindTextFrm() {
  FStop = true;
  SaveSettings();
}

// The box shows its first item, or nothing: a text typed and not accepted
// goes with the items it was typed over.
void TFindTextFrm::FillCombo(QComboBox &combo, const std::vector<std::string> &items) {
  combo.clear();
  for (const std::string &item : items) combo.addItem(Text(item));
  if (combo.count() > 0) combo.setCurrentIndex(0);
  combo.setEditText(combo.count() > 0 ? combo.itemText(0) : QString());
}

void TFindTextFrm::LoadSettings() {
  // The loaded settings become both the accepted state, to which Cancel returns, and what the
  // controls show.
  TFindFilesSettings s;
  s.Load(TIniFile(ProgramFolder + "findfiles.ini"));
  FAccepted = s;
  ShowSettings(s);
}

// Puts settings into the controls, replacing whatever was typed or ticked there. Called with what
// was loaded and, from reject, with what was last accepted.
void TFindTextFrm::ShowSettings(const TFindFilesSettings &s) {
  FillCombo(*TextToFindCombo, s.Texts);
  // The history comes first, then the standard masks it lacks. With a history of "*.h" the list
  // reads "*.h", "*.*", "*.zeul", "*.c", "*.pas" and so on, without a second "*.h".
  std::vector<std::string> masks = s.Masks;
  for (int i = 0; i < FindFileMaskCount; ++i)
    if (std::find(masks.begin(), masks.end(), FindFileMasks[i]) == masks.end()) masks.push_back(FindFileMasks[i]);
  FillCombo(*FileMaskCombo, masks);
  if (s.Masks.empty()) FileMaskCombo->setEditText(QString::fromLatin1(DefaultMask));
  FillCombo(*PathCombo, s.Folders);
  CheckBox2->setChecked(s.CaseSensitive);
  CheckBox4->setChecked(s.WholeWords);
  CheckBox5->setChecked(s.SubFolders);
  SetWhereIndex(s.Where);
}

// Reads the controls back, the boxes as their lists only. The text, folder and mask in the edit
// fields are missing from the result until Search pushes them.
TFindFilesSettings TFindTextFrm::Settings() const {
  TFindFilesSettings s;
  s.Texts = ComboItems(*TextToFindCombo);
  s.Masks = ComboItems(*FileMaskCombo);
  s.Folders = ComboItems(*PathCombo);
  s.CaseSensitive = CheckBox2->isChecked();
  s.WholeWords = CheckBox4->isChecked();
  s.SubFolders = CheckBox5->isChecked();
  s.Where = WhereIndex();
  return s;
}

// Writes FAccepted, so choices changed in the dialog but not confirmed by OK are not stored, even
// when the destructor calls this.
void TFindTextFrm::SaveSettings() const {
  TIniFile ini(ProgramFolder + "findfiles.ini");
  FAccepted.Save(ini);
  SaveSettingsFile(ini);
}

int TFindTextFrm::WhereIndex() const {
  for (int i = 0; i < 3; ++i)
    if (WhereButtons[i]->isChecked()) return i;
  return wCurrentFile;
}

// An index outside 0 to 2, as a settings file might hold, falls back to the current file.
// UpdateWhere is called directly because checking a button that is already checked emits no
// toggled signal.
void TFindTextFrm::SetWhereIndex(int index) {
  if (index < 0 || index > 2) index = wCurrentFile;
  WhereButtons[index]->setChecked(true);
  UpdateWhere();
}

// The folder controls are usable only while "Search in directories" is chosen and no folder search
// runs. FSearching must therefore be changed before this is called.
void TFindTextFrm::UpdateWhere() {
  const bool folders = WhereIndex() == wFolders && !FSearching;
  for (QWidget *w : std::initializer_list<QWidget *>{PathCombo, FileMaskCombo, Button4, CheckBox5})
    w->setEnabled(folders);
}

// To be called before the dialog is shown. When BuildEnabled says yes, the search starts out on
// the current file, whatever was chosen last; when it says no or is not set, folders are the only
// choice and the group is locked.
void TFindTextFrm::PrepareShow() {
  if (BuildEnabled && BuildEnabled()) {
    RadioGroup4->setEnabled(true);
    SetWhereIndex(wCurrentFile);
  } else {
    SetWhereIndex(wFolders);
    RadioGroup4->setEnabled(false);
  }
  PageControl1->setCurrentIndex(0);
  Button1->setEnabled(!TextToFindCombo->currentText().isEmpty());
  TextToFindCombo->setFocus();
  TextToFindCombo->lineEdit()->selectAll();
}

void TFindTextFrm::Search() {
  // A folder search runs Pump, through which this can be called again; the running search must not
  // have its table cleared under it.
  if (FSearching || TextToFindCombo->currentText().isEmpty()) return;
  // OK accepts the choices, with the search's text, folder and mask at the
  // top of their histories (taken before the search: a Cancel during a
  // folder search stops the search, the choices stay accepted).
  TFindFilesSettings s = Settings();
  const bool folders = WhereIndex() == wFolders;
  PushHistory(s.Texts, Bytes(TextToFindCombo->currentText()));
  // Folder and mask enter their histories only when they took part in the search.
  if (folders) {
    PushHistory(s.Folders, Bytes(PathCombo->currentText()));
    PushHistory(s.Masks, Bytes(FileMaskCombo->currentText()));
  }
  // Kept because FillCombo below puts the first item of each history into the edit field. After a
  // search of the current file, a mask typed but not used would otherwise give way to the top of
  // the list.
  const QString text = TextToFindCombo->currentText(), path = PathCombo->currentText(),
                mask = FileMaskCombo->currentText();
  FAccepted = s;
  FResults.ClearResults();
  if (PageControl1->currentIndex() == 0) RunSearch();
  if (ShowResults) ShowResults();
  FillCombo(*TextToFindCombo, s.Texts);
  FillCombo(*PathCombo, s.Folders);
  FillCombo(*FileMaskCombo, s.Masks);
  TextToFindCombo->setEditText(text);
  PathCombo->setEditText(path);
  FileMaskCombo->setEditText(mask);
  SaveSettings();
  // FStop is set here when reject came in during the search. The dialog has then closed as
  // cancelled already, and accept would turn that result into an OK.
  if (!FStop) accept();
}

// Runs one search over the chosen files and then appends the rows for what was left out. Files are
// read from disk, so an open page whose path is no regular file is passed over without a row.
void TFindTextFrm::RunSearch() {
  FUnreadable.clear();
  FSkipped.clear();
  // An earlier Cancel leaves FStop set; without the reset a folder search would end before its
  // first file.
  FStop = false;
  switch (WhereIndex()) {
    case wCurrentFile:
      if (ActiveFile) {
        const std::string file = ActiveFile();
        if (FileOnDisk(file)) JvSearchFile1FindFile(file);
      }
      break;
    case wOpenedFiles:
      if (OpenedFiles)
        for (const std::string &file : OpenedFiles())
          if (FileOnDisk(file)) JvSearchFile1FindFile(file);
      break;
    default: SearchFolders(); break;
  }
  // After the hits, in name order.
  std::stable_sort(FSkipped.begin(), FSkipped.end(),
                   [](const auto &a, const auto &b) { return a.first < b.first; });
  for (const auto &[file, why] : FSkipped) FResults.AddSkipped(file, why);
  for (const std::string &file : FUnreadable) FResults.AddUnreadable(file);
}

// Works in two passes: the walk first collects the matching files and notes what it skips, then
// the files are sorted and searched. No hit appears until the walk has ended, and a stop during
// the walk means no file is searched.
void TFindTextFrm::SearchFolders() {
  FSearching = true;
  Button1->setEnabled(false);
  UpdateWhere();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // An empty path would be the working folder: nothing is searched, which
  // is said.
  const std::string root = Bytes(PathCombo->currentText().trimmed());
  // Zeroed, so that after an empty path or a failed stat S_ISDIR is false and no walk starts.
  struct stat st {};
  if (root.empty())
    FResults.AddNote(NoFolderText);
  else if (::stat(root.c_str(), &st) != 0)
    FSkipped.emplace_back(root, FolderNotThereText);
  else if (!S_ISDIR(st.st_mode))
    FSkipped.emplace_back(root, NoFolderThereText);
  QStringList filters;
  for (const std::string &f : FindMaskFilters(Bytes(FileMaskCombo->currentText()))) filters << Text(f);
  std::vector<std::string> files;
  // Folders are known by device and inode, not by path. If "a/back" links to "a", stat on both
  // gives the same pair, the second insert fails and the walk turns back instead of going round
  // for ever.
  std::set<std::pair<dev_t, ino_t>> walked;
  // The files of a folder and, with "Include subdirectories", of the folders
  // in it. Links are followed; a folder met again (a link loop) was searched
  // already.
  std::function<void(const std::string &)> walk = [&](const std::string &folder) {
    struct stat here {};
    if (::stat(folder.c_str(), &here) != 0 || !walked.insert({here.st_dev, here.st_ino}).second) return;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) {
      FSkipped.emplace_back(folder, UnreadableFolderText);
      return;
    }
    // In name order, so that a folder reached twice is searched under the
    // same name every time.
    std::vector<std::string> names;
    for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    for (const std::string &name : names) {
      if (FStop) return;
      const std::string path = IncludeTrailingPathDelimiter(folder) + name;
      // Hidden entries are not searched but are reported, files only if the mask lets them through
      // and folders only if subfolders were asked for. The name is never empty, as it comes from a
      // directory entry.
      const bool hidden = name[0] == '.';
      struct stat entry {};
      // stat follows links, so a link is treated as what it points to. When it fails, the kind of
      // the entry is unknown, and only a name that fits the mask is worth a row; lstat then tells
      // a dangling link from an entry that cannot be looked at.
      if (::stat(path.c_str(), &entry) != 0) {
        // Nothing at the end of a link, or nothing the user may look at.
        if (QDir::match(filters, Text(name)))
          FSkipped.emplace_back(path, ::lstat(path.c_str(), &entry) == 0 && S_ISLNK(entry.st_mode) ? LinkToNothingText
                                                                                                    : UnreadableText);
      } else if (S_ISDIR(entry.st_mode)) {
        // The mask is not applied to folders: "*.c" still goes down into "src".
        if (!CheckBox5->isChecked()) continue;
        if (hidden)
          FSkipped.emplace_back(path, HiddenFolderText);
        else
          walk(path);
      } else if (QDir::match(filters, Text(name))) {
        if (hidden)
          FSkipped.emplace_back(path, HiddenFileText);
        else if (!S_ISREG(entry.st_mode))
          FSkipped.emplace_back(path, NoRegularFileText);
        else
          files.push_back(path);
      }
      // Gives the application a turn between entries. A Cancel handled in it sets FStop, which the
      // next pass of the loop sees, and so do the loops of the folders above.
      if (Pump) Pump();
    }
  };
  if (!root.empty() && S_ISDIR(st.st_mode)) walk(root);
  // Folder order is the file system's: the rows come in name order.
  std::sort(files.begin(), files.end());
  for (const std::string &file : files) {
    // Hits already listed stay in the table when the search is stopped.
    if (FStop) break;
    JvSearchFile1FindFile(file);
    if (Pump) Pump();
  }
  QApplication::restoreOverrideCursor();
  // Cleared before UpdateWhere, which would otherwise keep the folder controls disabled.
  FSearching = false;
  UpdateWhere();
  Button1->setEnabled(!TextToFindCombo->currentText().isEmpty());
}

// Searches one file and adds its hits at once. A file that cannot be read goes to FUnreadable, and
// one that cannot hold the text to FSkipped; RunSearch turns both into rows.
void TFindTextFrm::JvSearchFile1FindFile(const std::string &fileName) {
  const QString text = TextToFindCombo->currentText();
  if (text.isEmpty()) return;
  TTextSearchOptions options;
  options.CaseSensitive = CheckBox2->isChecked();
  options.WholeWords = CheckBox4->isChecked();
  std::string bytes;
  if (!ReadWholeFile(fileName, bytes)) {
    FUnreadable.push_back(fileName);
    return;
  }
  // The file is searched as its page holds the text: a UTF-8 file (or one
  // of ASCII only, which holds the text in neither form) for its UTF-8
  // bytes, another for its Latin-1 bytes. A Latin-1 file has no character
  // beyond Latin-1: it is skipped, which is said, never searched for other
  // bytes ("?").
  const bool ascii = std::all_of(bytes.begin(), bytes.end(), [](char c) { return (unsigned char)c < 0x80; });
  // Decides the bytes to look for: "é" is C3 A9 in a UTF-8 file and E9 in a Latin-1 one. For "€",
  // which Latin-1 lacks, a Latin-1 file is skipped below, while an ASCII file is searched and
  // simply has no hit.
  options.Utf8 = ascii || Utf8FileText(bytes);
  if (const QString beyond = FirstBeyondLatin1(text); !options.Utf8 && !beyond.isEmpty()) {
    FSkipped.emplace_back(fileName, "The file is Latin-1, which has no \"" + beyond.toStdString() +
                                        "\": it was not searched.");
    return;
  }
  options.Text = PageBytes(text, options.Utf8);
  for (const TFindHit &hit : SearchFileText(bytes, options))
    FResults.AddHit({hit.Line, hit.Column, fileName}, hit.Text, options.Utf8);
}

void TFindTextFrm::keyPressEvent(QKeyEvent *event) {
  if (event->key() == Qt::Key_Escape) {
    reject();
    return;
  }
  QDialog::keyPressEvent(event);
}

// Esc, "Cancel" and the close button: a running folder search stops (its
// choices were accepted by OK); otherwise the choices not accepted are
// dropped. The dialog closes.
void TFindTextFrm::reject() {
  // Set before anything else, so that a search waiting in Pump stops when control returns to it.
  // While it runs, the controls are left alone, since JvSearchFile1FindFile reads them and Search
  // puts them in order afterwards.
  FStop = true;
  if (!FSearching) ShowSettings(FAccepted);
  Button1->setEnabled(!TextToFindCombo->currentText().isEmpty());
  QDialog::reject();
}
