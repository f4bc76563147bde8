/*
 * Runs builds from a window in one of two modes: the current project for every device, or all
 * projects found under a folder. In the first mode Button1Click goes straight to BuildAll; in the
 * second it starts a file search that collects projects into Run, and the end of the search leads
 * through SearchFinished to BuildAll. Run does the building and reports back through callbacks
 * that fill the memo and the first status panel. FRunning and Scanning together cover both phases
 * and keep a second start out.
 */
#include "unRecursiveBuild.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QVBoxLayout>

#include <filesystem>

#include "editor/ui/FindFiles.h"

namespace {
// Paths and messages are byte strings in the system's local encoding; this pair converts them at
// the border to Qt.
QString Local(const std::string &S) { return QString::fromLocal8Bit(S.data(), qsizetype(S.size())); }
std::string Std(const QString &S) { return S.toLocal8Bit().toStdString(); }
}  // namespace

TForm5::TForm5(TPresenter &Presenter, QWidget *Parent) : QWidget(Parent), FPresenter(Presenter) {
  setObjectName("Form5");
  setWindowTitle("Form5");
  setWindowFlags(Qt::Window | Qt::WindowStaysOnTopHint);
  auto *layout = new QVBoxLayout(this);
  auto *choice = new QGroupBox("Choice", this);
  auto *choiceLayout = new QVBoxLayout(choice);
  RadioGroup1 = new QButtonGroup(this);
  const char *modes[2] = {"Current project for every chip", "All projects recursively"};
  for (int i = 0; i < 2; ++i) {
    auto *b = new QRadioButton(modes[i], choice);
    RadioGroup1->addButton(b, i);
    choiceLayout->addWidget(b);
  }
  RadioGroup1->button(0)->setChecked(true);
  layout->addWidget(choice);
  CheckBox1 = new QCheckBox("Rebuild All QOBs", this);
  layout->addWidget(CheckBox1);

  auto *grid = new QGridLayout;
  const std::string home = QDir::homePath().toLocal8Bit().toStdString();
  // A project file is a ".zuv" file; the log goes to the home folder.
  Edit1 = new QLineEdit("*.zuv", this);
  Edit2 = new QLineEdit(Local(home + "/"), this);
  Edit3 = new QLineEdit(Local(home + "/recursive_build_log.txt"), this);
  Button3 = new QPushButton("...", this);
  Button4 = new QPushButton("...", this);
  grid->addWidget(new QLabel("Project file extension:", this), 0, 0);
  grid->addWidget(Edit1, 0, 1);
  grid->addWidget(new QLabel("Start Folder:", this), 1, 0);
  grid->addWidget(Edit2, 1, 1);
  grid->addWidget(Button3, 1, 2);
  grid->addWidget(new QLabel("Log File:", this), 2, 0);
  grid->addWidget(Edit3, 2, 1);
  grid->addWidget(Button4, 2, 2);
  layout->addLayout(grid);
  auto *buttons = new QHBoxLayout;
  Button1 = new QPushButton("Start", this);
  Button2 = new QPushButton("Stop", this);
  buttons->addWidget(Button1);
  buttons->addWidget(Button2);
  buttons->addStretch();
  layout->addLayout(buttons);
  Memo1 = new QPlainTextEdit(this);
  Memo1->setReadOnly(true);
  Memo1->setMinimumSize(420, 180);
  layout->addWidget(Memo1, 1);
  auto *status = new QStatusBar(this);
  const int widths[4] = {150, 150, 50, 50};
  for (int i = 0; i < 4; ++i) {
    StatusPanels[i] = new QLabel(this);
    StatusPanels[i]->setMinimumWidth(widths[i]);
    status->addWidget(StatusPanels[i]);
  }
  status->setSizeGripEnabled(false);
  layout->addWidget(status);

  Run.OnMemoLine = [this](const std::string &line) { Memo1->appendPlainText(Local(line)); };
  Run.OnStatus = [this](const std::string &text) { StatusPanels[0]->setText(Local(text)); };
  // Both dialogs are held as replaceable functions; an empty optional means the user cancelled,
  // and the handlers then leave the field as it was.
  FolderDialog = [this]() -> std::optional<std::string> {
    const QString dir = QFileDialog::getExistingDirectory(this, QString(), Edit2->text());
    if (dir.isEmpty()) return std::nullopt;
    return Std(dir);
  };
  LogFileDialog = [this]() -> std::optional<std::string> {
    const QString file = QFileDialog::getSaveFileName(this, QString(), Edit3->text());
    if (file.isEmpty()) return std::nullopt;
    return Std(file);
  };
  connect(Button1, &QPushButton::clicked, this, &TForm5::Button1Click);
  connect(Button2, &QPushButton::clicked, this, &TForm5::Button2Click);
  connect(Button3, &QPushButton::clicked, this, &TForm5::Button3Click);
  connect(Button4, &QPushButton::clicked, this, &TForm5::Button4Click);
  connect(RadioGroup1, &QButtonGroup::idClicked, this, [this] { RadioGroup1Click(); });
  // Setting the default button in code raises no idClicked, so the fields get their first enabled
  // state here.
  RadioGroup1Click();
}

// Destroying FScan needs the complete TFindFiles type, which is included in this file.
TForm5::~TForm5() = default;

// FScan is created by the first folder search, so before that it is null and counts as idle.
bool TForm5::Scanning() const { return FScan && FScan->Busy(); }

void TForm5::RadioGroup1Click() {
  const bool folders = RadioGroup1->checkedId() == 1;
  // The fields are open for editing only in folder mode, but BuildAll takes the log name from
  // Edit3 in both modes.
  for (QWidget *w : std::initializer_list<QWidget *>{Edit1, Edit2, Edit3, Button3, Button4}) w->setEnabled(folders);
}

void TForm5::Button1Click() {
  // A click during a search or a build is ignored; otherwise it would clear the stop flag and the
  // project list under the work in progress.
  if (FRunning || Scanning()) return;
  Run.StopRequested = false;
  if (RadioGroup1->checkedId() == 0) {
    BuildAll();
    return;
  }
  // Found files are added one by one, so projects left from an earlier search would be built
  // again.
  Run.ProjectList.clear();
  Memo1->clear();
  const std::string folder = Std(Edit2->text());
  std::error_code ec;
  // With the error_code form a path that cannot be examined gives false instead of an exception,
  // and no search starts.
  if (!std::filesystem::is_directory(folder, ec)) return;
  // The finder is kept and reused, so its file type, folder and callbacks are set again for each
  // search.
  if (!FScan) FScan = std::make_unique<TFindFiles>();
  FScan->SetFileTypes(Std(Edit1->text()));
  FScan->Folder = folder;
  FScan->FileFound = [this](const std::string &file) { Run.AddFoundFile(file); };
  // The component reports its end twice (see TFindFiles); the run starts
  // at the first.
  FFinishedSeen = false;
  FScan->Finished = [this](TFindFiles *) {
    if (FFinishedSeen) return;
    FFinishedSeen = true;
    SearchFinished();
  };
  Memo1->appendPlainText("Searching for files...");
  // Started last, when the callbacks and FFinishedSeen are ready for the first report.
  FScan->Start();
}

void TForm5::SearchFinished() {
  Memo1->appendPlainText("Processing...");
  BuildAll();
}

// The options and the mode are read here, not at the click on Start, so changes made during a
// search still count. A failure is shown in a message box, either from the exception's text or
// from Run.Error() when the build returns false.
void TForm5::BuildAll() {
  FRunning = true;
  Run.RebuildAll = CheckBox1->isChecked();
  Run.LogFileName = Std(Edit3->text());
  bool ok = false;
  try {
    ok = RadioGroup1->checkedId() == 0 ? Run.BuildForEveryDevice() : Run.BuildProjects();
  } catch (const std::exception &e) {
    // Cleared before the message is shown, as on the normal path; left set, it would block every
    // later start.
    FRunning = false;
    FPresenter.MessageDlg(e.what(), TMsgKind::Error, mbOK);
    return;
  }
  FRunning = false;
  if (!ok) FPresenter.MessageDlg(Run.Error(), TMsgKind::Error, mbOK);
}

// Only sets a flag and does not end a search itself. A stop requested while searching stays set
// when BuildAll begins, as only the next Button1Click clears it.
void TForm5::Button2Click() { Run.StopRequested = true; }

void TForm5::Button3Click() {
  if (!FolderDialog) return;
  if (auto dir = FolderDialog()) {
    std::string folder = *dir;
    // Keeps the folder ending in exactly one added slash where it had none: "/work/pic" becomes
    // "/work/pic/", while "/" stays as it is.
    if (folder.empty() || folder.back() != '/') folder += '/';
    Edit2->setText(Local(folder));
  }
}

void TForm5::Button4Click() {
  // An unset function would throw when called, so the button then does nothing.
  if (!LogFileDialog) return;
  if (auto file = LogFileDialog()) Edit3->setText(Local(*file));
}
