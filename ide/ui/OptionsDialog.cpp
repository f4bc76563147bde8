/*
 * Builds a preferences window in code, fills its controls from an INI file and a settings object,
 * and writes changed values back when they are applied. Two baselines drive it: FStored holds the
 * values last read from or written to options.ini and decides what gets written, while FSnapshot
 * and the FShown members hold the state that Cancel returns to. StoreProperties and
 * RestoreProperties are mirror images and serve both the file and the snapshot, so a stored
 * control needs an entry in both under the same key. FFilling is raised while code moves the
 * controls, so that SetChanged reacts to the user's edits and not to loading.
 */
#include "OptionsDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <Qsci/qsciscintilla.h>

#include "EditorPages.h"
#include "editor/ui/ColorCombo.h"
#include "editor/ui/FindFiles.h"
#include "platform/NumberText.h"
#include "platform/PathUtils.h"
#include "platform/Presenter.h"
#include "platform/StrUtils.h"
#include "platform/ui/WheelRule.h"

const char *const OptionsSection = "frmOptionsDlg";

// clang-format off
const TOptionFlagBit OptionFlagBits[] = {
  {"CheckBox6", 0x1},       // "Generate &ASM file"
  {"CheckBox8", 0x2},       // "Use &Symbolic Names"
  {"CheckBox10", 0x8},      // "Append &FLASH constants"
  {"CheckBox13", 0x10},     // "Include &ROM addresses"
  {"CheckBox9", 0x20},      // "Include &HEX opcodes"
  {"CheckBox7", 0x40},      // "Generate &LIST file"
  {"CheckBox11", 0x80},     // "&Enable Auto Save"
  {"CheckBox12", 0x100},    // "Highlight &begin..end pairs"
  {"CheckBox14", 0x200},    // "Highlight brac&kets"
  {"CheckBox15", 0x2000},   // "Auto Back&up"
  {"CheckBox5", 0x4000},    // "&Enable Auto Correct"
  {"CheckBox1", 0x8000},    // "&Enable Auto Complete"
  {"CheckBox2", 0x10000},   // "Restore &Last Opened Project"
  {"CheckBox3", 0x20000},   // "Restore All Opened &Files"
  {"CheckBox4", 0x40000},   // "Save Breakpo&ints"
  {"CheckBox16", 0x80000},  // "Save Book&marks"
};
// clang-format on
const int OptionFlagBitCount = int(sizeof OptionFlagBits / sizeof OptionFlagBits[0]);

namespace {
// Shifted left by the reload index: Ask gives 0x400, Always 0x800 and Never 0x1000. OptionFlagBits
// leaves these three bits free.
constexpr uint32_t ReloadAskBit = 0x400;  // Ask, Always, Never: bits 10, 11, 12
// Section used in FSnapshot alone, for values that Cancel must restore but StoreProperties does
// not write.
const char *const SnapshotSection = "Unstored";
const char *const CorrectSection = "frmOptionsDlg\\CorrectValuesListEditor.Strings";
// The index is the TCaretShape value: StoreProperties indexes with the enum and ReadCaret casts
// the index back, so the order must follow the enum.
const char *const CaretNames[] = {"ctVerticalLine", "ctBlock"};

// The tree's pages, in the page control's order: caption and parent row.
struct TPageRow {
  const char *Caption;
  // A parent has to stand above its children, because BuildTree looks it up among the items it has
  // already made.
  int Parent;  // -1 top level
};
constexpr TPageRow PageRows[] = {{"Editor", -1},       {"Colors", 0},  {"Auto Correct", 0}, {"Auto Complete", 0},
                                 {"Comments", 0},      {"Tools", -1},  {"Search Path", -1}, {"Output", -1}};

QString Qs(const std::string &s) { return QString::fromLocal8Bit(s.c_str()); }

// Writes the family, a comma and the size. Qt reports a point size of -1 for a font sized in
// pixels, and 9.75 is written then.
std::string FontText(const QFont &font) {
  return font.family().toStdString() + "," + FloatToText(font.pointSizeF() > 0 ? font.pointSizeF() : 9.75);
}

// Splits at the last comma, so a family name may itself contain commas. The font is left as it was
// when there is no comma, nothing stands before it, or the size is unreadable or outside 4 to 96.
void ReadFont(const std::string &text, QFont &font) {
  const size_t comma = text.rfind(',');
  if (comma == std::string::npos || comma == 0) return;
  const auto size = TryTextToFloat(Trim(text.substr(comma + 1)));
  if (!size || *size < 4 || *size > 96) return;
  font.setFamily(QString::fromStdString(Trim(text.substr(0, comma))));
  font.setPointSizeF(double(*size));
}

// A missing, unreadable or out-of-range value yields def and is not clamped: a TabWidth of 100
// with limits 1 to 64 keeps the current width, not 64. Callers pass the control's present value as
// def.
int ReadInt(const TIniFile &ini, const std::string &key, int def, int lo, int hi) {
  const auto v = TryTextToInt(Trim(ini.ReadString(OptionsSection, key, "")));
  return v && *v >= lo && *v <= hi ? *v : def;
}

// An unknown or missing name keeps def, so a damaged entry does not change the caret.
TCaretShape ReadCaret(const TIniFile &ini, const std::string &key, TCaretShape def) {
  const std::string v = Trim(ini.ReadString(OptionsSection, key, ""));
  for (int i = 0; i < 2; ++i)
    if (SameText(v, CaretNames[i])) return TCaretShape(i);
  return def;
}
}  // namespace

// --- radio groups

TRadioGroup::TRadioGroup(const QString &caption, const std::vector<const char *> &items, QWidget *parent)
    : QGroupBox(caption, parent) {
  auto *layout = new QVBoxLayout(this);
  for (const char *item : items) {
    auto *b = new QRadioButton(QString::fromUtf8(item), this);
    layout->addWidget(b);
    // The position in FButtons is the item index that gets stored, so reordering the captions
    // changes the meaning of saved values.
    FButtons.push_back(b);
  }
  layout->addStretch(1);
  // Checked before a caller can connect to the buttons, so this first choice raises no change
  // event.
  if (!FButtons.empty()) FButtons[0]->setChecked(true);
}

// Gives -1 when no button is checked, as in a group without items. The dialog's own readers turn
// that into 0 with std::max.
int TRadioGroup::ItemIndex() const {
  for (size_t i = 0; i < FButtons.size(); ++i)
    if (FButtons[i]->isChecked()) return int(i);
  return -1;
}

// An index out of range is ignored and the present choice stays. Checking one button clears its
// siblings, since Qt makes radio buttons with the same parent exclusive.
void TRadioGroup::SetItemIndex(int index) {
  if (index >= 0 && index < int(FButtons.size())) FButtons[size_t(index)]->setChecked(true);
}

// --- the dialog

TfrmOptionsDlg::TfrmOptionsDlg(TPresenter &presenter, const std::string &configDir, const TMainSettings &settings,
                               QWidget *parent)
    : QDialog(parent),
      ConfigDir(IncludeTrailingPathDelimiter(configDir)),
      FPresenter(presenter),
      FSnapshot(TIniFile::FromText("")) {
  setObjectName(QStringLiteral("frmOptionsDlg"));
  InstallWheelRule();
  // F1 on its controls shows the help on colours and schemes.
  setProperty("helpKeyword", QStringLiteral("Colors"));
  setWindowTitle(QStringLiteral("Preferences"));
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
  setMinimumSize(783, 466);
  setMaximumSize(943, 616);
  resize(783, 466);
  // Stays true until the end of the constructor. SetChanged would otherwise use ApplyButton, which
  // does not exist yet while the pages are being built.
  FFilling = true;

  auto *layout = new QVBoxLayout(this);
  auto *body = new QHBoxLayout();
  ToolsTreeView = new QTreeWidget(this);
  ToolsTreeView->setObjectName(QStringLiteral("ToolsTreeView"));
  ToolsTreeView->setHeaderHidden(true);
  ToolsTreeView->setFixedWidth(160);
  PageControl = new QStackedWidget(this);
  PageControl->setObjectName(QStringLiteral("PageControl1"));
  body->addWidget(ToolsTreeView);
  body->addWidget(PageControl, 1);
  layout->addLayout(body, 1);
  // The order must match PageRows, as a tree row's index is used directly as the page index. A
  // braced list is evaluated from left to right, so the pages are also built in this order.
  for (QWidget *page : {BuildEditorPage(), BuildColorsPage(), BuildAutoCorrectPage(), BuildAutoCompletePage(),
                        BuildCommentsPage(), BuildToolsPage(), BuildSearchPathPage(), BuildOutputPage()})
    PageControl->addWidget(page);
  // Comes after the pages are added, because selecting the first tree item switches PageControl at
  // once.
  BuildTree();

  auto *buttons = new QHBoxLayout();
  buttons->addStretch(1);
  OkButton = new QPushButton(QStringLiteral("&OK"), this);
  OkButton->setObjectName(QStringLiteral("OkButton"));
  OkButton->setDefault(true);
  CancelButton = new QPushButton(QStringLiteral("&Cancel"), this);
  CancelButton->setObjectName(QStringLiteral("CancelButton"));
  ApplyButton = new QPushButton(QStringLiteral("A&pply"), this);
  ApplyButton->setObjectName(QStringLiteral("ApplyButton"));
  for (QPushButton *b : {OkButton, CancelButton, ApplyButton}) buttons->addWidget(b);
  layout->addLayout(buttons);
  connect(OkButton, &QPushButton::clicked, this, [this] {
    ApplyOptions();
    accept();
  });
  connect(CancelButton, &QPushButton::clicked, this, &TfrmOptionsDlg::reject);
  connect(ApplyButton, &QPushButton::clicked, this, [this] { ApplyOptions(); });

  Execute = [this] { return exec(); };
  // The editor options dialog works on its own copy, and the caller's options are replaced only
  // when it is accepted.
  EditEditorOptions = [this](TEditorOptions &options) {
    TEditorOptionsDialog dialog(options, this);
    if (dialog.exec() != QDialog::Accepted) return false;
    options = dialog.Options();
    return true;
  };

  // The dialog's Pascal highlighter shows inline assembler red and bold.
  if (const int asmAttr = PascalSyn.AttributeIndex("Assembler"); asmAttr >= 0) {
    TSchemeAttribute a = PascalSyn.Attribute(asmAttr);
    a.Foreground = 0xFF0000;
    a.Style |= fsBold;
    PascalSyn.SetAttribute(asmAttr, a);
  }

  // Stored controls, then what "settings.ini" keeps.
  RestoreProperties(TIniFile(ConfigDir + "options.ini"));
  {
    // A scratch INI that is thrown away; what counts is saved.Items, the controls' values just
    // after options.ini was read. They become the baseline that the next apply compares with.
    TIniFile stored = TIniFile::FromText("");
    TSavedItems saved;
    WriteChangedProperties(stored, saved);
    FStored = std::move(saved.Items);
  }
  CheckBox[17]->setChecked(settings.CloseTervanto);
  // This box is stored in options.ini as well, but the value from settings is set after
  // RestoreProperties and so wins. It is also set after the baseline was taken, so a difference
  // between the two counts as a change at the next apply.
  JvXPCheckbox1->setChecked(settings.AutoCorrectCase);
  SetCommentStyle(settings.MultilineComment);
  ProgrammerGroup->setTitle(QStringLiteral("TERVANTO Settings"));
  // RestoreProperties put just the scheme's name into the combo box; the scheme itself is chosen
  // here.
  ChooseScheme(SchemeName());

  // The schemes in the configuration folder.
  FSchemeScan = std::make_unique<TFindFiles>();
  FSchemeScan->FileTypes = "*.col";
  FSchemeScan->Folder = ConfigDir;
  FSchemeScan->FileFound = [this](const std::string &fileName) {
    // Turns a path such as ConfigDir + "Dark.col" into "Dark". A name already listed is skipped.
    const std::string name = ChangeFileExt(ExtractFileName(fileName), "");
    if (std::find(FSchemeNames.begin(), FSchemeNames.end(), name) != FSchemeNames.end()) return;
    FSchemeNames.push_back(name);
    // Adding the first item to an empty combo box makes Qt select it and overwrite the edit text.
    // The text is therefore kept and put back, with signals blocked, so that the scan cannot
    // change the chosen scheme.
    const QString text = cbColorScheme->currentText();
    const QSignalBlocker block(cbColorScheme);
    cbColorScheme->addItem(Qs(name));
    cbColorScheme->setEditText(text);
  };
  // Started once FileFound is set, so no file is found without a handler.
  FSchemeScan->Start();

  // Gives OptionFlags a value that matches the restored controls even if nothing is ever applied.
  CollectOptionFlags();
  LoadTools();
  FFilling = false;
  Changed = false;
  ApplyButton->setEnabled(false);
}

TfrmOptionsDlg::~TfrmOptionsDlg() {
  // The scan's worker may wait for this dialog's handler: end it first.
  FSchemeScan.reset();
}

bool TfrmOptionsDlg::SchemeScanBusy() const { return FSchemeScan && FSchemeScan->Busy(); }

void TfrmOptionsDlg::BuildTree() {
  std::vector<QTreeWidgetItem *> items;
  for (size_t i = 0; i < std::size(PageRows); ++i) {
    const TPageRow &row = PageRows[i];
    auto *item = row.Parent < 0 ? new QTreeWidgetItem(ToolsTreeView) : new QTreeWidgetItem(items[size_t(row.Parent)]);
    item->setText(0, QString::fromLatin1(row.Caption));
    // The row number travels with the item, so the handler below needs no search to find the page.
    item->setData(0, Qt::UserRole, int(i));
    items.push_back(item);
  }
  connect(ToolsTreeView, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *item) {
    // Qt passes a null item when the tree loses its current item; the page then stays as it is.
    if (item) PageControl->setCurrentIndex(item->data(0, Qt::UserRole).toInt());
  });
  ToolsTreeView->setCurrentItem(items[0]);
}

// The number serves three purposes: the index in CheckBox (1 to 17), the object name that
// CollectOptionFlags searches for, and the key in options.ini. A fixed box is disabled for the
// user but is still stored and still sets its flag.
QCheckBox *TfrmOptionsDlg::AddCheck(QWidget *parent, int number, const char *caption, bool checked, bool fixed) {
  auto *box = new QCheckBox(QString::fromUtf8(caption), parent);
  box->setObjectName(QStringLiteral("CheckBox%1").arg(number));
  // Set before the connection below, so the default state is not reported as a change.
  box->setChecked(checked);
  box->setEnabled(!fixed);
  connect(box, &QCheckBox::toggled, this, [this] { SetChanged(); });
  CheckBox[number] = box;
  return box;
}

// Ignored while code fills the controls; otherwise restoring a value would enable the Apply
// button.
void TfrmOptionsDlg::SetChanged() {
  if (FFilling) return;
  Changed = true;
  ApplyButton->setEnabled(true);
}

QWidget *TfrmOptionsDlg::BuildEditorPage() {
  auto *page = new QWidget(this);
  page->setObjectName(QStringLiteral("EditorPage"));
  auto *layout = new QVBoxLayout(page);
  auto *top = new QHBoxLayout();
  // The order Ask, Always, Never gives indices 0, 1, 2, which choose the reload bit in
  // CollectOptionFlags.
  RadioGroup1 = new TRadioGroup(QStringLiteral("&Reload modified files"), {"A&sk", "&Always", "&Never"}, page);
  RadioGroup1->setObjectName(QStringLiteral("RadioGroup1"));
  // A switch toggles two buttons, the old one off and the new one on, so SetChanged runs twice;
  // repeating it has no further effect.
  for (int i = 0; i < 3; ++i) connect(RadioGroup1->Button(i), &QRadioButton::toggled, this, [this] { SetChanged(); });
  top->addWidget(RadioGroup1);

  auto *autoSave = new QGroupBox(QStringLiteral("Auto Save"), page);
  auto *autoSaveLayout = new QVBoxLayout(autoSave);
  autoSaveLayout->addWidget(AddCheck(autoSave, 11, "&Enable Auto Save", true));
  auto *intervalRow = new QHBoxLayout();
  auto *intervalLabel = new QLabel(QStringLiteral("&Timeout Interval:"), autoSave);
  intervalLabel->setObjectName(QStringLiteral("IntervalLabel"));
  JvSpinEdit1 = new QSpinBox(autoSave);
  JvSpinEdit1->setObjectName(QStringLiteral("JvSpinEdit1"));
  // The same limits are given to ReadInt in RestoreProperties; change both together.
  JvSpinEdit1->setRange(1, 60);
  JvSpinEdit1->setValue(3);
  intervalLabel->setBuddy(JvSpinEdit1);
  auto *minutes = new QLabel(QStringLiteral("minutes"), autoSave);
  minutes->setObjectName(QStringLiteral("MinutesLabel"));
  intervalRow->addWidget(intervalLabel);
  intervalRow->addWidget(JvSpinEdit1);
  intervalRow->addWidget(minutes);
  intervalRow->addStretch(1);
  autoSaveLayout->addLayout(intervalRow);
  autoSaveLayout->addWidget(AddCheck(autoSave, 15, "Auto Back&up", false, true));
  top->addWidget(autoSave, 1);
  layout->addLayout(top);
  connect(JvSpinEdit1, qOverload<int>(&QSpinBox::valueChanged), this, [this] { SetChanged(); });
  // A second connection on this box: the one made in AddCheck marks the change, this one enables
  // or disables the interval controls.
  connect(CheckBox[11], &QCheckBox::toggled, this, [this] { UpdateAutoSaveControls(); });

  auto *options = new QGroupBox(QStringLiteral("Options"), page);
  auto *grid = new QGridLayout(options);
  // Made column by column: Tab goes down the first column, then the second.
  grid->addWidget(AddCheck(options, 12, "Highlight &begin..end pairs", true), 0, 0);
  grid->addWidget(AddCheck(options, 14, "Highlight brac&kets", true), 1, 0);
  grid->addWidget(AddCheck(options, 4, "Save Breakpo&ints", false, true), 2, 0);
  grid->addWidget(AddCheck(options, 2, "Restore &Last Opened Project", false), 0, 1);
  grid->addWidget(AddCheck(options, 3, "Restore All Opened &Files", false), 1, 1);
  grid->addWidget(AddCheck(options, 16, "Save Book&marks", false, true), 2, 1);
  layout->addWidget(options);

  auto *editorRow = new QHBoxLayout();
  EditorOptionsButton = new QPushButton(QStringLiteral("Open options &dialog..."), page);
  EditorOptionsButton->setObjectName(QStringLiteral("EditorOptionsButton"));
  editorRow->addWidget(EditorOptionsButton);
  editorRow->addStretch(1);
  layout->addLayout(editorRow);
  layout->addStretch(1);
  connect(EditorOptionsButton, &QPushButton::clicked, this, [this] {
    // A copy is edited, so a cancelled dialog leaves EditorOptions and the preview untouched. An
    // empty EditEditorOptions makes the button do nothing.
    TEditorOptions options = EditorOptions;
    if (!EditEditorOptions || !EditEditorOptions(options)) return;
    EditorOptions = options;
    EditorOptions.Apply(*SynEdit1);
    SetChanged();
  });
  return page;
}

void TfrmOptionsDlg::UpdateAutoSaveControls() {
  const bool on = CheckBox[11]->isChecked();
  JvSpinEdit1->setEnabled(on);
  // The two labels have no member pointers and are found by object name, so these strings must
  // match the names given in BuildEditorPage.
  for (const char *name : {"IntervalLabel", "MinutesLabel"})
    if (QLabel *l = findChild<QLabel *>(QString::fromLatin1(name))) l->setEnabled(on);
}

QWidget *TfrmOptionsDlg::BuildOutputPage() {
  auto *page = new QWidget(this);
  page->setObjectName(QStringLiteral("OutputPage"));
  auto *layout = new QVBoxLayout(page);
  auto *asmBox = new QGroupBox(QStringLiteral("Assembly listing"), page);
  auto *asmLayout = new QVBoxLayout(asmBox);
  // The five listing boxes are fixed, yet they still count in OptionFlags: when checked they give
  // 0x1 + 0x2 + 0x20 + 0x8 + 0x10 = 0x3B. A value in options.ini can still change their state.
  asmLayout->addWidget(AddCheck(asmBox, 6, "Generate &ASM file", true, true));
  asmLayout->addWidget(AddCheck(asmBox, 8, "Use &Symbolic Names", true, true));
  asmLayout->addWidget(AddCheck(asmBox, 9, "Include &HEX opcodes", true, true));
  asmLayout->addWidget(AddCheck(asmBox, 10, "Append &FLASH constants", true, true));
  asmLayout->addWidget(AddCheck(asmBox, 13, "Include &ROM addresses", true, true));
  layout->addWidget(asmBox);
  auto *filesBox = new QGroupBox(QStringLiteral("Other files"), page);
  auto *filesLayout = new QVBoxLayout(filesBox);
  filesLayout->addWidget(AddCheck(filesBox, 7, "Generate &LIST file", true));
  JvXPCheckbox2 = new QCheckBox(QStringLiteral("Generate &BIN file"), filesBox);
  JvXPCheckbox2->setObjectName(QStringLiteral("JvXPCheckbox2"));
  JvXPCheckbox2->setChecked(true);
  connect(JvXPCheckbox2, &QCheckBox::toggled, this, [this] { SetChanged(); });
  filesLayout->addWidget(JvXPCheckbox2);
  layout->addWidget(filesBox);
  layout->addStretch(1);
  return page;
}

QWidget *TfrmOptionsDlg::BuildCommentsPage() {
  auto *page = new QWidget(this);
  page->setObjectName(QStringLiteral("CommentsPage"));
  auto *layout = new QVBoxLayout(page);
  const QString caption = QStringLiteral("Select multiline comments style:");
  mpCommentGroup = new TRadioGroup(caption, {"{  }", "//", "(*  *)"}, page);
  mpCommentGroup->setObjectName(QStringLiteral("mpCommentGroup"));
  // Shares its index with mpCommentGroup though the captions differ: index 0 is "{  }" there and
  // "'" here. The group is hidden but kept in step by SetCommentStyle.
  mbCommentGroup = new TRadioGroup(caption, {"'", "(*  *)", "{  }"}, page);
  mbCommentGroup->setObjectName(QStringLiteral("mbCommentGroup"));
  mbCommentGroup->hide();
  for (TRadioGroup *g : {mpCommentGroup, mbCommentGroup})
    for (int i = 0; i < 3; ++i)
      connect(g->Button(i), &QRadioButton::toggled, this, [this, i](bool on) {
        // The button being switched off also sends this signal; acting on it would set the style
        // that was just left.
        if (!on) return;
        SetCommentStyle(i);
        SetChanged();
      });
  layout->addWidget(mpCommentGroup);
  layout->addWidget(mbCommentGroup);
  layout->addStretch(1);
  return page;
}

// --- what the main window reads

bool TfrmOptionsDlg::Checked(int number) const {
  // CheckBox[0] is unused. A number outside 1 to 17, or a box not built yet, counts as unchecked.
  return number >= 1 && number <= 17 && CheckBox[number] && CheckBox[number]->isChecked();
}
// Raising -1 to 0 also keeps the shift in CollectOptionFlags from getting a negative count.
int TfrmOptionsDlg::ReloadIndex() const { return std::max(0, RadioGroup1->ItemIndex()); }
int TfrmOptionsDlg::AutoSaveMinutes() const { return JvSpinEdit1->value(); }
std::string TfrmOptionsDlg::SchemeName() const { return Trim(cbColorScheme->currentText().toStdString()); }
std::vector<std::string> TfrmOptionsDlg::SchemeNames() const { return FSchemeNames; }
int TfrmOptionsDlg::CommentStyle() const { return std::max(0, mpCommentGroup->ItemIndex()); }

// A style outside 0 to 2 becomes 0. The comparison ends the mutual signalling: choosing 1 in one
// group sets the other to 1, whose signal calls this again, and then both already hold 1 and
// nothing more is set.
void TfrmOptionsDlg::SetCommentStyle(int style) {
  if (style < 0 || style > 2) style = 0;
  for (TRadioGroup *g : {mpCommentGroup, mbCommentGroup})
    if (g->ItemIndex() != style) g->SetItemIndex(style);
}

int TfrmOptionsDlg::ProgrammerIndex() const { return std::max(0, ProgrammerGroup->ItemIndex()); }
// Any index but 1 selects the first item.
void TfrmOptionsDlg::SetProgrammerIndex(int index) { ProgrammerGroup->SetItemIndex(index == 1 ? 1 : 0); }
bool TfrmOptionsDlg::CloseWhenFinished() const { return CheckBox[17]->isChecked(); }
bool TfrmOptionsDlg::AutoCorrectCase() const { return JvXPCheckbox1->isChecked(); }
bool TfrmOptionsDlg::GenerateBin() const { return JvXPCheckbox2->isChecked(); }

// --- flags, files

void TfrmOptionsDlg::CollectOptionFlags() {
  // Built from zero, so an unchecked box loses its bit. A name in the table that matches no check
  // box adds nothing.
  uint32_t flags = 0;
  for (const TOptionFlagBit &b : OptionFlagBits)
    if (const auto *box = findChild<QCheckBox *>(QString::fromLatin1(b.Control)); box && box->isChecked())
      flags |= b.Bit;
  // Exactly one of the three reload bits is set. With Auto Save (0x80) and the LIST file (0x40)
  // checked and Always chosen, the result is 0x40 + 0x80 + 0x800 = 0x8C0.
  flags |= ReloadAskBit << ReloadIndex();
  OptionFlags = flags;
}

// Writes the complete state, whatever has changed; leaving out unchanged values is the task of
// WriteChangedProperties.
void TfrmOptionsDlg::StoreProperties(TIniFile &ini) const {
  const std::string s = OptionsSection;
  ini.WriteInteger(s, "RadioGroup1.ItemIndex", ReloadIndex());
  const TEditorOptions &o = EditorOptions;
  ini.WriteInteger(s, "SynEdit1.ExtraLineSpacing", o.ExtraLineSpacing);
  ini.WriteString(s, "SynEdit1.Font", FontText(o.Font));
  WriteFormBool(ini, s, "SynEdit1.Gutter", o.Gutter);
  ini.WriteString(s, "SynEdit1.InsertCaret", CaretNames[int(o.InsertCaret)]);
  ini.WriteInteger(s, "SynEdit1.MaxUndo", o.MaxUndo);
  ini.WriteString(s, "SynEdit1.OverwriteCaret", CaretNames[int(o.OverwriteCaret)]);
  ini.WriteInteger(s, "SynEdit1.RightEdge", o.RightEdge);
  // Written as decimal text and read back through TryTextToInt64.
  ini.WriteString(s, "SynEdit1.RightEdgeColor", std::to_string(ColorToFile(o.RightEdgeColor)));
  ini.WriteInteger(s, "SynEdit1.TabWidth", o.TabWidth);
  WriteFormBool(ini, s, "SynEdit1.WordWrap", o.WordWrap);
  ini.WriteInteger(s, "JvSpinEdit1.Value", JvSpinEdit1->value());
  // Cleared first, because a shorter list would otherwise leave old ItemN keys behind. Two rows
  // give Count=2, Item0 and Item1, numbered from 0.
  ini.EraseSection(CorrectSection);
  const auto pairs = CorrectPairs();
  ini.WriteInteger(CorrectSection, "Count", int(pairs.size()));
  for (size_t i = 0; i < pairs.size(); ++i)
    ini.WriteString(CorrectSection, "Item" + std::to_string(i), pairs[i].first + "=" + pairs[i].second);
  ini.WriteString(s, "cbColorScheme.Text", SchemeName());
  // Stops at 16, as CheckBox17 comes from the main settings; TakeSnapshot records it separately.
  for (int n = 1; n <= 16; ++n) WriteFormBool(ini, s, "CheckBox" + std::to_string(n) + ".Checked", Checked(n));
  WriteFormBool(ini, s, "JvXPCheckbox2.Checked", JvXPCheckbox2->isChecked());
  WriteFormBool(ini, s, "JvXPCheckbox1.Checked", JvXPCheckbox1->isChecked());
}

// Each key of the main section is an item; the auto-correct list, a
// section of its own, is one.
void TfrmOptionsDlg::WriteChangedProperties(TIniFile &file, TSavedItems &saved) const {
  // The state goes into a scratch INI first, so that values are compared as the text that would be
  // stored.
  TIniFile now = TIniFile::FromText("");
  StoreProperties(now);
  TStringList lines;
  now.ReadSectionValues(OptionsSection, lines);
  for (int i = 0; i < lines.Count(); ++i) {
    // Split at the first equals sign: "SynEdit1.TabWidth=4" gives the key "SynEdit1.TabWidth" and
    // the value "4", and a value may contain further equals signs.
    const size_t eq = lines[i].find('=');
    const std::string key = lines[i].substr(0, eq), value = lines[i].substr(eq + 1);
    if (saved.Changed(key, value)) file.WriteString(OptionsSection, key, value);
  }
  now.ReadSectionValues(CorrectSection, lines);
  // The list is compared as one text, so editing a single row rewrites the section. Writing rows
  // one by one could mix them with numbered rows saved by another window.
  if (!saved.Changed(CorrectSection, lines.Text())) return;
  file.EraseSection(CorrectSection);
  for (int i = 0; i < lines.Count(); ++i) {
    const size_t eq = lines[i].find('=');
    file.WriteString(CorrectSection, lines[i].substr(0, eq), lines[i].substr(eq + 1));
  }
}

void TfrmOptionsDlg::RestoreProperties(const TIniFile &ini) {
  const std::string s = OptionsSection;
  // The earlier state is put back at the end instead of false, because the constructor and reject
  // call this in the middle of their own filling.
  const bool filling = FFilling;
  FFilling = true;
  RadioGroup1->SetItemIndex(ReadInt(ini, "RadioGroup1.ItemIndex", ReloadIndex(), 0, 2));
  TEditorOptions &o = EditorOptions;
  o.ExtraLineSpacing = ReadInt(ini, "SynEdit1.ExtraLineSpacing", o.ExtraLineSpacing, 0, 20);
  ReadFont(ini.ReadString(s, "SynEdit1.Font", ""), o.Font);
  o.Gutter = ReadFormBool(ini, s, "SynEdit1.Gutter", o.Gutter);
  o.InsertCaret = ReadCaret(ini, "SynEdit1.InsertCaret", o.InsertCaret);
  o.MaxUndo = ReadInt(ini, "SynEdit1.MaxUndo", o.MaxUndo, 0, 100000);
  o.OverwriteCaret = ReadCaret(ini, "SynEdit1.OverwriteCaret", o.OverwriteCaret);
  o.RightEdge = ReadInt(ini, "SynEdit1.RightEdge", o.RightEdge, 0, 1024);
  // A negative result from ColorFromFile is not accepted as a colour, and the present one is kept.
  if (const auto c = TryTextToInt64(Trim(ini.ReadString(s, "SynEdit1.RightEdgeColor", ""))); c && ColorFromFile(*c) >= 0)
    o.RightEdgeColor = ColorFromFile(*c);
  o.TabWidth = ReadInt(ini, "SynEdit1.TabWidth", o.TabWidth, 1, 64);
  o.WordWrap = ReadFormBool(ini, s, "SynEdit1.WordWrap", o.WordWrap);
  EditorOptions.Apply(*SynEdit1);
  JvSpinEdit1->setValue(ReadInt(ini, "JvSpinEdit1.Value", JvSpinEdit1->value(), 1, 60));
  // Without the section the present list stays, whereas a section with Count=0 empties it.
  if (ini.SectionExists(CorrectSection)) {
    std::vector<std::pair<std::string, std::string>> pairs;
    const int count = std::max(0, ini.ReadInteger(CorrectSection, "Count", 0));
    for (int i = 0; i < count; ++i) {
      const std::string item = ini.ReadString(CorrectSection, "Item" + std::to_string(i), "");
      const size_t eq = item.find('=');
      // "teh=the" becomes the pair "teh" and "the". An item with no equals sign or nothing before
      // it is skipped; an empty correction is allowed.
      if (eq != std::string::npos && eq > 0) pairs.emplace_back(item.substr(0, eq), item.substr(eq + 1));
    }
    SetCorrectPairs(pairs);
  }
  // Tests for the key and not for its text, so a stored empty name clears the combo box.
  if (ini.ValueExists(s, "cbColorScheme.Text")) {
    std::string scheme = Trim(ini.ReadString(s, "cbColorScheme.Text", ""));
    // The name becomes part of a file name in the configuration folder, so characters that
    // IsSchemeNameCharacter rejects are removed.
    scheme.erase(std::remove_if(scheme.begin(), scheme.end(), [](char c) { return !IsSchemeNameCharacter(c); }),
                 scheme.end());
    cbColorScheme->setEditText(Qs(scheme));
  }
  for (int n = 1; n <= 16; ++n)
    CheckBox[n]->setChecked(ReadFormBool(ini, s, "CheckBox" + std::to_string(n) + ".Checked", Checked(n)));
  JvXPCheckbox2->setChecked(ReadFormBool(ini, s, "JvXPCheckbox2.Checked", JvXPCheckbox2->isChecked()));
  JvXPCheckbox1->setChecked(ReadFormBool(ini, s, "JvXPCheckbox1.Checked", JvXPCheckbox1->isChecked()));
  // Called directly because toggled is sent only when a box really changes; restoring an equal
  // value would leave the dependent controls as they were.
  UpdateAutoSaveControls();
  UpdateCorrectEnabled();
  FFilling = filling;
}

void TfrmOptionsDlg::TakeSnapshot() {
  FSnapshot = TIniFile::FromText("");
  StoreProperties(FSnapshot);
  // These three values are not written by StoreProperties, so they go into a section of their own
  // that reject reads back.
  WriteFormBool(FSnapshot, SnapshotSection, "CheckBox17", CloseWhenFinished());
  FSnapshot.WriteInteger(SnapshotSection, "Comment", CommentStyle());
  FSnapshot.WriteInteger(SnapshotSection, "Programmer", ProgrammerIndex());
  // The order fixes which entry of FShownAttributes belongs to which highlighter; reject uses the
  // same order.
  THighlighter *const highlighters[] = {&PascalSyn, &CSyn, &BasicSyn};
  for (int h = 0; h < 3; ++h) {
    FShownAttributes[h].clear();
    for (int i = 0; i < highlighters[h]->AttributeCount(); ++i)
      FShownAttributes[h].push_back(highlighters[h]->Attribute(i));
  }
  FShownScheme = FLoadedScheme;
  FShownSchemeFile = FLoadedSchemeFile;
}

// The files are saved independently, so one failure does not stop the others. Failures are
// gathered and shown at the end, once the wait cursor is gone and the new snapshot is taken.
void TfrmOptionsDlg::ApplyOptions() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // Each file not saved, with the reason.
  std::vector<std::pair<std::string, std::string>> failed;
  std::string why;
  if (!SchemeName().empty() && !SaveScheme(&why)) failed.emplace_back(ConfigDir + SchemeName() + ".col", why);
  if (!SaveToolsIni(ConfigDir + "Tools.ini", Tools, ToolCount(), &why))
    failed.emplace_back(ConfigDir + "Tools.ini", why);
  Changed = false;
  ApplyButton->setEnabled(false);
  const std::string templates = TAutoCompleteTemplates::FileText(Templates());
  // FShownTemplates moves on only after a successful save, so a failed one is tried again at the
  // next apply.
  if (templates != FShownTemplates) {
    if (TAutoCompleteTemplates::SaveToFile(ConfigDir + "AutoComplete.act", Templates(), &why))
      FShownTemplates = templates;
    else
      failed.emplace_back(ConfigDir + "AutoComplete.act", why);
  }
  CollectOptionFlags();
  // A file that exists but cannot be read is not overwritten.
  TIniFile options(ConfigDir + "options.ini");
  TSavedItems saved;
  // FStored is the baseline for the comparison and is replaced only after UpdateFile succeeds.
  // After a failure the same differences are therefore found and written next time.
  saved.Before = &FStored;
  WriteChangedProperties(options, saved);
  if (!options.UpdateFile(&why))
    failed.emplace_back(ConfigDir + "options.ini", why);
  else
    FStored = std::move(saved.Items);
  Applied = true;
  // From here on Cancel returns to the applied state and not to the one at showing.
  TakeSnapshot();
  QApplication::restoreOverrideCursor();
  for (const auto &[file, reason] : failed)
    FPresenter.MessageDlg(NotSavedText(file, reason), TMsgKind::Error, mbOK);
}

// --- show and cancel

void TfrmOptionsDlg::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  FormShow();
}

void TfrmOptionsDlg::FormShow() {
  FFilling = true;
  // Selects the first row so that the template fields have something to show. TemplateRowSelected
  // is then called directly, since Qt sends no signal if that cell was already current.
  if (AutoCompleteListEditor->rowCount() > 0) AutoCompleteListEditor->setCurrentCell(0, 0);
  TemplateRowSelected();
  ToolsTreeView->expandAll();
  ListAttributes();
  LoadTools();
  // Taken after the tools and attributes are loaded and before the user can edit, so it is the
  // state that a plain Cancel restores.
  TakeSnapshot();
  FFilling = false;
  Changed = false;
  ApplyButton->setEnabled(false);
}

// Cancel: the controls go back to what was last applied (or shown).
void TfrmOptionsDlg::reject() {
  // Qt also calls reject for Escape and for closing the window, so both undo edits just as the
  // Cancel button does.
  FFilling = true;
  RestoreProperties(FSnapshot);
  // The present values serve as defaults, so a snapshot without these keys changes nothing.
  CheckBox[17]->setChecked(ReadFormBool(FSnapshot, SnapshotSection, "CheckBox17", CloseWhenFinished()));
  SetCommentStyle(FSnapshot.ReadInteger(SnapshotSection, "Comment", CommentStyle()));
  SetProgrammerIndex(FSnapshot.ReadInteger(SnapshotSection, "Programmer", ProgrammerIndex()));
  // The colours as they were, whether the scheme's file holds them or not.
  THighlighter *const highlighters[] = {&PascalSyn, &CSyn, &BasicSyn};
  // Bounded by both counts: before the first snapshot the saved lists are empty and no attribute
  // is touched.
  for (int h = 0; h < 3; ++h)
    for (int i = 0; i < highlighters[h]->AttributeCount() && i < int(FShownAttributes[h].size()); ++i)
      highlighters[h]->SetAttribute(i, FShownAttributes[h][size_t(i)]);
  FLoadedScheme = FShownScheme;
  FLoadedSchemeFile = FShownSchemeFile;
  // Runs after the attributes are put back, so the list is refreshed from the restored colours.
  ListAttributes();
  // Must come before the shortcuts are announced below: each slot's shortcut is reported again
  // from Tools, which takes back any that were announced during editing.
  LoadTools();
  if (ToolShortCutChanged)
    for (int i = 0; i < UserToolSlots; ++i) ToolShortCutChanged(i, Tools[size_t(i)].ShortCut);
  // Brings OptionFlags back in line with the restored boxes before the dialog closes.
  CollectOptionFlags();
  FFilling = false;
  Changed = false;
  QDialog::reject();
}
