/*
 * Builds the project dialog and keeps its widgets in step with the Flags model and the scheme
 * store. User changes go to the model first; ShowRows then copies rows, check marks and memo text
 * back, with FFilling set so that its own changes are not taken for clicks. Each showing runs
 * FormShow, which refreshes the words, scheme list and OK button. OK and Cancel both end in done,
 * where CloseQuery can keep the dialog open; only an accepted close commits the configuration
 * values. The caller sets the devices, texts and enabled edits beforehand, and the enabled state
 * of Edit1 separates a new project from an edited one.
 */
#include "Wizard.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <filesystem>

#include "ProjectSetup.h"
#include "ide/unDeviceList.h"
#include "ide/unDeviceSelection.h"
#include "platform/Presenter.h"
#include "platform/StrUtils.h"
#include "platform/ui/DropDownRows.h"
#include "platform/ui/WheelRule.h"

namespace {
// The name edit refuses the keys a project name may not hold.
class TNameKeyFilter : public QObject {
public:
  using QObject::QObject;
  // Returning true swallows the key, so the result of WizardNameKeyAccepted is negated. The check
  // sees the name as it was before the key.
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (event->type() != QEvent::KeyPress) return false;
    auto *edit = qobject_cast<QLineEdit *>(watched);
    const QString text = static_cast<QKeyEvent *>(event)->text();
    // Keys without text, such as the arrows, pass through. Text that arrives in other ways, such
    // as a paste from the context menu, is not seen here; NameOrPathChanged judges the whole name
    // after each change.
    if (!edit || text.size() != 1) return false;
    const char16_t c = text[0].unicode();
    // Every character outside ASCII becomes the one value 0x80. A plain cast would keep the low
    // byte only, so U+0141 would turn into 0x41 and pass as "A".
    const char key = c < 128 ? char(c) : char(0x80);
    return !WizardNameKeyAccepted(edit->text().toStdString(), key);
  }
};
}  // namespace

// Creates the widgets first and connects them afterwards, so building the form runs few handlers.
// The file name is appended directly to configDir, which must therefore end with a separator.
TfrmWizard::TfrmWizard(TPresenter &presenter, std::string dataRoot, const std::string &configDir, QWidget *parent)
    : QDialog(parent), Schemes(configDir + "flags.ini"), FPresenter(presenter), FDataRoot(std::move(dataRoot)) {
  setObjectName(QStringLiteral("frmWizard"));
  InstallWheelRule();
  setWindowTitle(QStringLiteral("New Project"));
  setModal(true);
  // F1 anywhere on the page (its edits, the clock, the flags) shows the
  // help's first project.
  setProperty("helpKeyword", QStringLiteral("first project"));
  auto *layout = new QVBoxLayout(this);
  auto *form = new QFormLayout();
  Edit1 = new QLineEdit(this);
  Edit1->setObjectName(QStringLiteral("Edit1"));
  // The filter is a child of the edit it watches and is deleted with it.
  Edit1->installEventFilter(new TNameKeyFilter(Edit1));
  form->addRow(QStringLiteral("Project Name:"), Edit1);
  auto *pathRow = new QHBoxLayout();
  Edit2 = new QLineEdit(this);
  Edit2->setObjectName(QStringLiteral("Edit2"));
  // Read-only stops typing but not setText, so a folder set by code or by browsing still emits
  // textChanged.
  Edit2->setReadOnly(true);
  BrowseButton = new QPushButton(QStringLiteral("&Browse..."), this);
  pathRow->addWidget(Edit2, 1);
  pathRow->addWidget(BrowseButton);
  form->addRow(QStringLiteral("Project Path:"), pathRow);
  Edit3 = new QLineEdit(this);
  Edit3->setObjectName(QStringLiteral("Edit3"));
  form->addRow(QStringLiteral("Description:"), Edit3);
  DeviceCombo = new QComboBox(this);
  DeviceCombo->setObjectName(QStringLiteral("DeviceCombo"));
  SetDropDownRows(*DeviceCombo, 16);
  form->addRow(QStringLiteral("Device:"), DeviceCombo);
  MaskEdit1 = new QLineEdit(this);
  MaskEdit1->setObjectName(QStringLiteral("MaskEdit1"));
  // Three integer places and six decimals, each digit optional (the
  // field's "999.999999"; a "9" of Qt's masks is a required digit).
  MaskEdit1->setInputMask(QStringLiteral("000.000000"));
  // Three places, the point and six decimals make 10 characters.
  MaskEdit1->setMaxLength(10);
  // A clock typed without its places ("20" leaves "20 .      ") shows as
  // the wizard writes clocks once the field is left.
  connect(MaskEdit1, &QLineEdit::editingFinished, this, [this] {
    // Text that cannot be read as a clock stays as the user left it.
    if (auto mhz = ReadClockText(MaskEdit1->text().toStdString())) {
      const QString text = QString::fromStdString(WizardClockText(*mhz));
      if (text != MaskEdit1->text()) MaskEdit1->setText(text);
    }
  });
  auto *clockRow = new QHBoxLayout();
  clockRow->addWidget(MaskEdit1);
  clockRow->addWidget(new QLabel(QStringLiteral("MHz"), this));
  clockRow->addStretch(1);
  form->addRow(QStringLiteral("Clock:"), clockRow);
  layout->addLayout(form);

  auto *flagsBox = new QGroupBox(QStringLiteral("Device Flags:"), this);
  auto *flagsLayout = new QVBoxLayout(flagsBox);
  auto *schemeRow = new QHBoxLayout();
  schemeRow->addWidget(new QLabel(QStringLiteral("Flags Scheme:"), flagsBox));
  ComboBox1 = new QComboBox(flagsBox);
  ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
  ComboBox1->setEditable(true);
  ComboBox1->setCompleter(nullptr);  // the name is what is typed, never an earlier one completed
  schemeRow->addWidget(ComboBox1, 1);
  NewSchemeButton = new QPushButton(QStringLiteral("New"), flagsBox);
  NewSchemeButton->setToolTip(QStringLiteral("New scheme"));
  SaveSchemeButton = new QPushButton(QStringLiteral("Save"), flagsBox);
  SaveSchemeButton->setToolTip(QStringLiteral("Save current scheme"));
  RemoveSchemeButton = new QPushButton(QStringLiteral("Remove"), flagsBox);
  RemoveSchemeButton->setToolTip(QStringLiteral("Remove current scheme"));
  for (QPushButton *b : {NewSchemeButton, SaveSchemeButton, RemoveSchemeButton}) schemeRow->addWidget(b);
  flagsLayout->addLayout(schemeRow);
  auto *listRow = new QHBoxLayout();
  CheckListBox1 = new QListWidget(flagsBox);
  CheckListBox1->setObjectName(QStringLiteral("CheckListBox1"));
  QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  CheckListBox1->setFont(fixed);
  CheckListBox1->setMinimumSize(300, 260);
  listRow->addWidget(CheckListBox1, 2);
  auto *side = new QVBoxLayout();
  Memo = new QPlainTextEdit(flagsBox);
  Memo->setObjectName(QStringLiteral("Memo1"));
  Memo->setReadOnly(true);
  Memo->setFont(fixed);
  side->addWidget(Memo, 1);
  auto *defaults = new QGroupBox(QStringLiteral("De&fault Settings:"), flagsBox);
  auto *defaultsLayout = new QVBoxLayout(defaults);
  DefaultLabel = new QLabel(defaults);
  DefaultButton = new QPushButton(QStringLiteral("&Default"), defaults);
  // Alt+C is Cancel's.
  ClearAllButton = new QPushButton(QStringLiteral("C&lear All"), defaults);
  defaultsLayout->addWidget(DefaultLabel);
  defaultsLayout->addWidget(DefaultButton);
  defaultsLayout->addWidget(ClearAllButton);
  side->addWidget(defaults);
  listRow->addLayout(side, 1);
  flagsLayout->addLayout(listRow, 1);
  layout->addWidget(flagsBox, 1);

  auto *buttons = new QHBoxLayout();
  buttons->addStretch(1);
  OkButton = new QPushButton(QStringLiteral("&OK"), this);
  OkButton->setDefault(true);
  CancelButton = new QPushButton(QStringLiteral("&Cancel"), this);
  buttons->addWidget(OkButton);
  buttons->addWidget(CancelButton);
  layout->addLayout(buttons);
  resize(640, 560);

  // Both buttons, and also Escape and the window's close button, reach the done override through
  // accept or reject, so none of them goes round CloseQuery.
  connect(OkButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
  connect(Edit1, &QLineEdit::textChanged, this, [this] { NameOrPathChanged(); });
  connect(Edit2, &QLineEdit::textChanged, this, [this] { NameOrPathChanged(); });
  connect(BrowseButton, &QPushButton::clicked, this, [this] { BrowseForFolder(); });
  // Only a folder the user chose and confirmed: a dialog left any other way
  // gives nothing.
  BrowseFolder = [this](const std::string &start) -> std::optional<std::string> {
    QFileDialog dialog(this, QStringLiteral("Browse for folder"), QString::fromStdString(start));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.size() != 1 || chosen[0].isEmpty()) return std::nullopt;
    return chosen[0].toStdString();
  };
  Execute = [this] { return exec(); };
  // The activated signal comes from a user's choice only. Code that calls SetDevices, SelectDevice
  // or ShowDevice must call LoadDeviceFlags itself to get matching rows.
  connect(DeviceCombo, &QComboBox::activated, this, [this] { DeviceComboChange(); });
  connect(CheckListBox1, &QListWidget::itemChanged, this, [this](QListWidgetItem *item) {
    // ShowRows changes items too, and each change emits itemChanged. Without this guard,
    // half-filled rows would be written back to the model and ShowRows would be entered again.
    if (FFilling) return;
    const int row = CheckListBox1->row(item);
    // An item outside the list has row -1, and header rows carry no flag to check.
    if (row < 0 || size_t(row) >= Flags.Rows.size() || Flags.Rows[size_t(row)].Header) return;
    Flags.Rows[size_t(row)].Checked = item->checkState() == Qt::Checked;
    // Recomputing also shows the rows again, so changes the model makes to other rows become
    // visible.
    RecomputeConfigWords();
  });
  connect(DefaultButton, &QPushButton::clicked, this, [this] {
    Flags.ApplyDefault();
    ShowRows();
  });
  connect(ClearAllButton, &QPushButton::clicked, this, [this] {
    Flags.ClearAll();
    ShowRows();
  });
  connect(ComboBox1, &QComboBox::activated, this, [this] { ApplyScheme(); });
  connect(NewSchemeButton, &QPushButton::clicked, this, [this] {
    // Only the text is set; no entry is added and nothing is stored until the scheme is saved.
    ComboBox1->setEditText(QStringLiteral("NewScheme"));
    ComboBox1->setFocus();
  });
  connect(SaveSchemeButton, &QPushButton::clicked, this, [this] {
    const QString text = ComboBox1->currentText();
    if (text.trimmed().isEmpty()) return;
    // The match is exact and case-sensitive, so "Fast" and "fast" are two entries. Once listed,
    // the name no longer raises CloseQuery's question about an unsaved scheme.
    if (ComboBox1->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0) ComboBox1->addItem(text);
    SaveScheme();
  });
  connect(RemoveSchemeButton, &QPushButton::clicked, this, [this] { RemoveScheme(); });
}

std::string TfrmWizard::DeviceText() const { return DeviceShownIn(*DeviceCombo); }

void TfrmWizard::SetDevices(const std::vector<std::string> &items) {
  DeviceCombo->clear();
  for (const std::string &s : items) DeviceCombo->addItem(QString::fromStdString(s));
}

// MatchFixedString compares whole names without regard to case. When nothing matches, the earlier
// selection stays and the result is false.
bool TfrmWizard::SelectDevice(const std::string &device) {
  const int i = DeviceCombo->findText(QString::fromStdString(device), Qt::MatchFixedString);
  if (i >= 0) DeviceCombo->setCurrentIndex(i);
  return i >= 0;
}

void TfrmWizard::ShowDevice(const std::string &device) { ShowDeviceIn(*DeviceCombo, device); }

// With no device shown, the rows and the last error stay as they are. The empty default for
// `checked` asks for no particular rows to be checked.
void TfrmWizard::LoadDeviceFlags(const TStringList &checked) {
  const std::string device = DeviceText();
  if (device.empty()) return;
  FlagsError.clear();
  ::LoadDeviceFlags(Flags, FDataRoot, device, checked, FlagsError);
  ShowRows();
  // The error must be written after ShowRows, which fills the same memo from the model and would
  // overwrite it.
  if (!FlagsError.empty()) Memo->setPlainText(QString::fromLocal8Bit(FlagsError.c_str()));
}

// Copies the model to the list in two steps: items are created if needed, then the texts and marks
// are refreshed. It reads the model and never changes it.
void TfrmWizard::ShowRows() {
  FFilling = true;
  // Items are reused while the row count stays the same, so toggling a flag does not lose the
  // selection or the scroll position.
  if (CheckListBox1->count() != int(Flags.Rows.size())) {
    CheckListBox1->clear();
    for (const TFlagRow &row : Flags.Rows) {
      auto *item = new QListWidgetItem(QString::fromLocal8Bit(row.Text.c_str()), CheckListBox1);
      if (row.Header) {
        item->setFlags(Qt::ItemIsEnabled);
        item->setBackground(Qt::black);
        item->setForeground(Qt::white);
      } else {
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
      }
    }
  }
  for (size_t i = 0; i < Flags.Rows.size(); ++i) {
    QListWidgetItem *item = CheckListBox1->item(int(i));
    item->setText(QString::fromLocal8Bit(Flags.Rows[i].Text.c_str()));
    // Header rows get no check state, because setting one would make Qt draw a check box on them.
    if (!Flags.Rows[i].Header) item->setCheckState(Flags.Rows[i].Checked ? Qt::Checked : Qt::Unchecked);
  }
  // Cleared only after the last item change; from here on itemChanged means a click by the user.
  FFilling = false;
  QStringList lines;
  for (const std::string &l : Flags.MemoLines) lines << QString::fromLocal8Bit(l.c_str());
  Memo->setPlainText(lines.join(QLatin1Char('\n')));
}

void TfrmWizard::RecomputeConfigWords() {
  Flags.RecomputeConfigWords();
  ShowRows();
}

void TfrmWizard::CheckFlag(const std::string &name) {
  Flags.CheckFlag(name);
  ShowRows();
}

void TfrmWizard::UncheckFlag(const std::string &name) {
  Flags.UncheckFlag(name);
  ShowRows();
}

// The selection may land on a separator entry, so SkipDeviceSeparator gives the index to use
// instead. Correcting it by code does not emit activated, so this handler is not entered twice.
// The flags are then loaded without a list of checked rows.
void TfrmWizard::DeviceComboChange() {
  const std::vector<std::string> items = [this] {
    std::vector<std::string> v;
    for (int i = 0; i < DeviceCombo->count(); ++i) v.push_back(DeviceCombo->itemText(i).toStdString());
    return v;
  }();
  const int index = SkipDeviceSeparator(items, DeviceCombo->currentIndex());
  if (index != DeviceCombo->currentIndex()) DeviceCombo->setCurrentIndex(index);
  LoadDeviceFlags();
}

// Keeps the combo's order, since the index that RemoveScheme gets back is applied to a combo
// refilled from this list.
void TfrmWizard::SchemeEntries(std::vector<std::string> &entries) const {
  entries.clear();
  for (int i = 0; i < ComboBox1->count(); ++i) entries.push_back(ComboBox1->itemText(i).toStdString());
}

void TfrmWizard::LoadSchemes() {
  ComboBox1->clear();
  for (const std::string &name : Schemes.LoadSchemes()) ComboBox1->addItem(QString::fromStdString(name));
  // Qt selects the first item added to an empty combo. Resetting the index and the text leaves no
  // scheme chosen, so none seems to be in effect when the dialog opens.
  ComboBox1->setCurrentIndex(-1);
  ComboBox1->setEditText(QString());
}

void TfrmWizard::ApplyScheme() {
  const std::string name = ComboBox1->currentText().toStdString();
  // Trim serves only this test for a blank name; the scheme is looked up under the text exactly as
  // typed.
  if (Trim(name).empty()) return;
  Schemes.ApplyScheme(name, Flags);
  RecomputeConfigWords();
}

// Stores the flags under the typed name but does not add it to the combo; the Save button's
// handler does that beforehand.
void TfrmWizard::SaveScheme() {
  if (Schemes.SaveScheme(ComboBox1->currentText().toStdString(), Flags))
    FPresenter.MessageDlg("Scheme was successfully saved.", TMsgKind::Information, mbOK);
  else
    FPresenter.MessageDlg("Scheme not saved.", TMsgKind::Error, mbOK);
}

void TfrmWizard::RemoveScheme() {
  const std::string name = ComboBox1->currentText().toStdString();
  if (FPresenter.MessageDlg("Are you sure you want to remove '" + name + "'?", TMsgKind::Confirmation, mbYes | mbNo,
                            "Remove scheme") == TModalResult::Yes) {
    std::vector<std::string> entries;
    SchemeEntries(entries);
    // The call takes the entries and returns the index to select, so the combo is refilled from
    // them before that index is set.
    const int select = Schemes.RemoveScheme(name, entries);
    ComboBox1->clear();
    for (const std::string &e : entries) ComboBox1->addItem(QString::fromStdString(e));
    ComboBox1->setCurrentIndex(select);
  }
  // Reached after either answer: the scheme now named in the combo is applied, and a blank name
  // changes nothing.
  ApplyScheme();
}

// Runs on each change of name or path. When the path needs correcting, setText emits textChanged
// and enters this method again, which sets the OK button for the corrected path. The nesting ends
// once WizardPathText returns its input unchanged; a text form that kept changing would recurse
// without end.
void TfrmWizard::NameOrPathChanged() {
  OkButton->setEnabled(WizardCanAccept(Edit1->text().toStdString(), Edit2->text().toStdString()));
  const std::string path = Edit2->text().toStdString();
  const std::string fixed = WizardPathText(path);
  if (fixed != path) Edit2->setText(QString::fromStdString(fixed));
  Edit1->setToolTip(Edit1->text());
}

void TfrmWizard::BrowseForFolder() {
  if (!BrowseFolder) return;
  const std::optional<std::string> folder = BrowseFolder(Edit2->text().toStdString());
  // A cancelled dialog or a refused folder leaves the old path in place.
  if (!folder || !AcceptFolder(*folder)) return;
  Edit2->setText(QString::fromStdString(*folder));
}

// Serves both browsing and the final OK. Problems are reported at once, and the root question is
// asked after them, so it is never put for a folder that is refused anyway.
bool TfrmWizard::AcceptFolder(const std::string &folder) {
  if (const std::string problem = WizardFolderProblem(folder); !problem.empty()) {
    FPresenter.MessageDlg(problem, TMsgKind::Error, mbOK);
    return false;
  }
  // Agreement is remembered in the form WizardPathText gives. After Yes to "/" while browsing, OK
  // finds the same text in FRootAgreed and does not ask again; a different root is asked about and
  // replaces it.
  if (IsFileSystemRoot(folder) && WizardPathText(folder) != FRootAgreed) {
    if (FPresenter.MessageDlg(WizardRootQuestion(folder), TMsgKind::Confirmation, mbYes | mbNo) != TModalResult::Yes)
      return false;
    FRootAgreed = WizardPathText(folder);
  }
  return true;
}

void TfrmWizard::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  FormShow();
}

void TfrmWizard::FormShow() {
  // The path's button goes with the path: Edit Project keeps the project
  // where it is, and Tab passes over both.
  BrowseButton->setEnabled(Edit2->isEnabled());
  // A disabled Edit1 means an existing project is being edited, and a disabled widget cannot take
  // the focus, so the description gets it.
  if (Edit1->isEnabled()) Edit1->setFocus();
  else Edit3->setFocus();
  DefaultLabel->clear();
  RecomputeConfigWords();
  LoadSchemes();
  // Called directly because texts set to the value they already had emit no textChanged, and the
  // OK button would keep an old state.
  NameOrPathChanged();
}

// The folder and file checks apply to accepting a new project only. The scheme question at the end
// comes on Cancel too.
bool TfrmWizard::CloseQuery(bool ok) {
  if (ok && Edit1->isEnabled()) {
    // The path may have been filled in by code without browsing, so it is checked here even if
    // BrowseForFolder accepted it before.
    if (!AcceptFolder(Edit2->text().toStdString())) return false;
    std::error_code ec;
    // A project of that name in that folder would be replaced: its device,
    // flags, main unit and units would be lost unless the user says so.
    const std::string project = Edit2->text().toStdString() + Edit1->text().toStdString() + ".zuv";
    // An error while looking counts as "not there" and throws nothing. Any answer but Yes returns
    // to the name edit.
    if (std::filesystem::exists(project, ec) &&
        FPresenter.AskAboutText(WizardProjectExistsQuestion(project), TMsgKind::Confirmation,
                                mbYes | mbNo | mbDefaultNo, TModalResult::No) != TModalResult::Yes) {
      Edit1->setFocus();
      return false;
    }
    // Folder and name are joined without a separator, so the path must already end with one:
    // "/work/" and "Blink" give "/work/Blink.zeul" here and "/work/Blink.zuv" above.
    const std::string file = Edit2->text().toStdString() + Edit1->text().toStdString() + UnitExtension;
    if (std::filesystem::exists(file, ec) &&
        FPresenter.AskAboutText("File \"" + file + "\" already exists.\r\nDo you want the rewrite it?",
                                TMsgKind::Confirmation, mbYes | mbNo, TModalResult::No) != TModalResult::Yes) {
      Edit1->setFocus();
      return false;
    }
  }
  const QString scheme = ComboBox1->currentText();
  // A name that is typed but not listed counts as unsaved. Answering No, or a save that fails,
  // still lets the dialog close.
  if (!scheme.trimmed().isEmpty() && ComboBox1->findText(scheme, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0 &&
      FPresenter.MessageDlg("Do you want to save changes to scheme '" + scheme.toStdString() + "'?",
                            TMsgKind::Confirmation, mbYes | mbNo) == TModalResult::Yes)
    SaveScheme();
  return true;
}

// Returning before QDialog::done is what keeps the dialog open. The values are committed before
// the base call, so they are ready when exec returns; a rejected dialog commits nothing.
void TfrmWizard::done(int result) {
  if (!CloseQuery(result == QDialog::Accepted)) return;
  if (result == QDialog::Accepted) {
    CommitConfigValues();
    // An index of -1 stands for no scheme, whether the list is empty or nothing in it is selected.
    Schemes.StoreLastScheme(ComboBox1->count() == 0 ? -1 : ComboBox1->currentIndex());
  }
  QDialog::done(result);
}
