// The main window's HEX files and history, its dump windows and its
// operation chain.
#include <QAction>
#include <QCheckBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QFormLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>
#include <memory>

#include "TervantoDumps.h"
#include "TervantoWindows.h"
#include "platform/PathUtils.h"

namespace {
QString Q(const std::string &s) { return QString::fromStdString(s); }

// Rows of a check list with room for the style's check box above and below
// it, which rows as high as the text leave cut.
class TCheckRows : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override {
    QSize s = QStyledItemDelegate::sizeHint(option, index);
    const QWidget *w = option.widget;
    const int box = w ? w->style()->pixelMetric(QStyle::PM_IndicatorHeight, &option, w) : 13;
    s.setHeight(std::max(s.height(), box + 6));
    return s;
  }
};
}  // namespace

// ------------------------------------------------------------- HEX files

void TForm_MAIN::BuildHexMenu(QMenu *file) {
  file->addAction(QStringLiteral("Load HEX"), QKeySequence(Qt::CTRL | Qt::Key_O), this, [this] { LoadHexWithDialog(); });
  file->addAction(QStringLiteral("Save HEX"), QKeySequence(Qt::CTRL | Qt::Key_S), this, [this] { SaveHexWithDialog(); });
  MenuItem_Reload = file->addMenu(QStringLiteral("&Reload"));
  MenuItem_Reload->setObjectName(QStringLiteral("MenuItem_Reload"));
  MenuItem_Reload->setToolTipsVisible(true);
  for (int n = 1; n <= THexHistory::Size; ++n) {
    QAction *a = MenuItem_Reload->addAction(QString());
    a->setObjectName(QStringLiteral("MenuItem_Hist%1").arg(n));
    connect(a, &QAction::triggered, this, [this, n] { ChooseHistoryItem(n); });
    MenuItem_Hist[size_t(n - 1)] = a;
  }
  MenuItem_Reload->addSeparator();
  MenuItem_ClearHist = MenuItem_Reload->addAction(QStringLiteral("&Clear History"), this, [this] { ClearHistory(); });
  MenuItem_ClearHist->setObjectName(QStringLiteral("MenuItem_ClearHist"));
  MenuItem_Info = file->addAction(QStringLiteral("&Info"), this, [this] { ShowFileInfo(); });
  MenuItem_Info->setObjectName(QStringLiteral("MenuItem_Info"));
  file->addSeparator();
  file->addAction(QStringLiteral("&Exit"), this, [this] { close(); });
  // Ctrl+R reloads, as the button does.
  auto *reload = new QAction(this);
  reload->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
  connect(reload, &QAction::triggered, this, [this] {
    if (SpeedButton_ReloadHEX->isEnabled()) ReloadHex();
  });
  addAction(reload);
}

void TForm_MAIN::SetCaption() {
  setWindowTitle(QStringLiteral("Quillmark - TERVANTO Programmer    [ v%1 ]").arg(QString::fromLatin1(ProgramVersion)));
  LMDStatusBar_Files->SetPanel(0, Q(FilePanelText(FBufferSource, FBufferWhat)));
}

void TForm_MAIN::SetBufferSource(TBufferSource source, const std::string &what) {
  FBufferSource = source;
  FBufferWhat = source == TBufferSource::None ? "" : what;
  SetCaption();
}

void TForm_MAIN::RebuildHistoryMenu() {
  for (int n = 1; n <= THexHistory::Size; ++n) {
    QAction *a = MenuItem_Hist[size_t(n - 1)];
    const std::string &path = History.Entry(n);
    a->setText(path.empty() ? QString::number(n) + QStringLiteral(" -") : Q(THexHistory::MenuCaption(n, path)));
    // The whole path of a shortened caption.
    a->setToolTip(Q(path));
    a->setVisible(!path.empty());
  }
  SpeedButton_ReloadHEX->setEnabled(History.Any() && !FFrame->Running());
}

THexFileResult TForm_MAIN::LoadIntoForm(const std::string &path, THexOutside outside) {
  const THexFileResult r = FForm->LoadHexFile(path, outside);
  RefreshDumps();
  if (r.Good()) {
    FBufferEdited = false;
    SetBufferSource(TBufferSource::File, path);
  }
  return r;
}

bool TForm_MAIN::LoadAndRemember(const std::string &path) {
  if (!FForm) return false;
  // A file that did not load changes nothing (the form kept its images,
  // configuration and IDs), is no current file, enters no history and
  // writes nothing to a chip: the pending operations are dropped. What is
  // no regular file (a device, a FIFO) is not opened at all: its reading
  // would never end or never start.
  const std::string problem = HexFileProblem(path);
  if (!problem.empty()) FPresenter.MessageDlg(problem, TMsgKind::Error, mbOK);
  if (!problem.empty() || !LoadIntoForm(path, THexOutside::Ask).Good()) {
    // An unattended run ends here: it says that the chip was left alone.
    BatchError(FileNotLoadedText);
    return false;
  }
  FCurrentHexFile = path;
  FBufferEdited = false;
  History.Add(path, DeviceName());
  SaveHexHistory(History, FOptions.RegistryFile);
  SetCaption();
  RebuildHistoryMenu();
  return true;
}

bool TForm_MAIN::OpenHexFile(const std::string &fileName) {
  if (!FForm || fileName.empty()) return false;
  return LoadAndRemember(fileName);
}

namespace {

// The Load HEX and Save HEX dialogs: the program's own file dialog, the
// same on every desktop, in its detail view and wide enough that a HEX
// file's size, type and date show whole. The columns are fitted to the
// files each time a folder has been read, the name column keeping at least
// its width; a folder of very long names scrolls sideways.
std::unique_ptr<QFileDialog> HexFileDialog(QWidget *parent, bool save, const QString &folder) {
  auto d = std::make_unique<QFileDialog>(parent, save ? QStringLiteral("Save HEX") : QStringLiteral("Load HEX"), folder,
                                         save ? QStringLiteral("HEX Files (*.hex *.HEX)")
                                              : QStringLiteral("HEX Files (*.hex *.HEX);;All Files (*)"));
  d->setObjectName(save ? QStringLiteral("HexSaveDialog") : QStringLiteral("HexOpenDialog"));
  d->setOption(QFileDialog::DontUseNativeDialog, true);
  d->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  d->setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  d->setViewMode(QFileDialog::Detail);
  d->resize(760, 440);
  auto *view = d->findChild<QTreeView *>(QStringLiteral("treeView"));
  auto *model = view ? qobject_cast<QFileSystemModel *>(view->model()) : nullptr;
  if (model) {
    QAbstractItemView *items = view;  // its column hint is public there
    auto fit = [items, header = view->header()] {
      for (int i = 0; i < header->count(); ++i)
        header->resizeSection(i, std::max({i == 0 ? header->sectionSize(i) : 0, items->sizeHintForColumn(i),
                                           header->sectionSizeHint(i)}));
    };
    // Queued: the view has its rows once the model's signal has been handled.
    QObject::connect(model, &QFileSystemModel::directoryLoaded, d.get(),
                     [dialog = d.get(), fit] { QTimer::singleShot(0, dialog, fit); });
  }
  return d;
}

}  // namespace

void TForm_MAIN::LoadHexWithDialog() {
  if (!FForm) return;
  const auto dialog = HexFileDialog(this, false, FHexFolder);
  if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return;
  const QString f = dialog->selectedFiles().first();
  if (LoadAndRemember(f.toStdString())) FHexFolder = QFileInfo(f).absolutePath();
}

void TForm_MAIN::SaveHexWithDialog() {
  if (!FForm) return;
  const auto dialog = HexFileDialog(this, true, FHexFolder);
  if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return;
  QString f = dialog->selectedFiles().first();
  if (QFileInfo(f).suffix().isEmpty()) f += QStringLiteral(".HEX");
  if (FForm->SaveHexFile(f.toStdString()).Good()) FBufferEdited = false;
}

void TForm_MAIN::ReloadHex(bool sayWhy) {
  if (!FForm || FCurrentHexFile.empty()) return;
  if (const std::string problem = HexFileProblem(FCurrentHexFile); !problem.empty()) {
    // Gone, or no regular file (never opened): no current file any more;
    // the history keeps it, and the buffers still hold what they held.
    if (sayWhy) FPresenter.MessageDlg(problem, TMsgKind::Error, mbOK);
    FCurrentHexFile.clear();
    SetCaption();
    return;
  }
  FHexFolder = Q(ExtractFilePath(FCurrentHexFile));
  // A file that does not load changes nothing.
  if (!LoadIntoForm(FCurrentHexFile, THexOutside::Ask).Good()) Outcome.Fail(State);
}

void TForm_MAIN::ChooseHistoryItem(int k) {
  const std::string path = History.Entry(k);
  if (path.empty() || !FForm) return;
  // The file is loaded first: one that cannot be loaded (gone, a FIFO, a
  // device: said why) or does not load leaves the history, the current
  // file, the File panel and the buffers as they were.
  if (const std::string problem = HexFileProblem(path); !problem.empty()) {
    FPresenter.MessageDlg(problem, TMsgKind::Error, mbOK);
    return;
  }
  FHexFolder = Q(ExtractFilePath(path));
  if (!LoadIntoForm(path, THexOutside::Ask).Good()) {
    Outcome.Fail(State);
    return;
  }
  History.Swap(k, DeviceName());
  FCurrentHexFile = path;
  SaveHexHistory(History, FOptions.RegistryFile);
  SetCaption();
  RebuildHistoryMenu();
}

void TForm_MAIN::ClearHistory() {
  History.Clear();
  if (SaveHexHistory(History, FOptions.RegistryFile)) FCurrentHexFile.clear();
  RebuildHistoryMenu();
}

void TForm_MAIN::ShowFileInfo() {
  std::error_code ec;
  if (FCurrentHexFile.empty() || !std::filesystem::is_regular_file(FCurrentHexFile, ec)) return;
  Form_FInfo->SetFile(FCurrentHexFile);
  Form_FInfo->exec();
}

// --------------------------------------------------------- File Information

TForm_FInfo::TForm_FInfo(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("Form_FInfo"));
  setWindowTitle(QStringLiteral("File Information"));
  auto *lay = new QVBoxLayout(this);
  auto *form = new QFormLayout;
  auto edit = [this](const char *name) {
    auto *e = new QLineEdit(this);
    e->setObjectName(QString::fromLatin1(name));
    e->setReadOnly(true);
    e->setFrame(false);
    e->setMinimumWidth(360);
    return e;
  };
  Edit_Name = edit("Edit_Name");
  Edit_Location = edit("Edit_Location");
  form->addRow(QStringLiteral("File Name:"), Edit_Name);
  form->addRow(QStringLiteral("File Location:"), Edit_Location);
  CheckList_Attributes = new QListWidget(this);
  CheckList_Attributes->setObjectName(QStringLiteral("CheckList_Attributes"));
  for (const char *a : {"Archive", "Hidden", "Read Only", "System"}) {
    auto *it = new QListWidgetItem(QString::fromLatin1(a), CheckList_Attributes);
    it->setCheckState(Qt::Unchecked);
  }
  // The system has no archive or system mark: those two stay off.
  for (int i : {0, 3}) CheckList_Attributes->item(i)->setFlags(Qt::ItemIsUserCheckable);
  CheckList_Attributes->setItemDelegate(new TCheckRows(CheckList_Attributes));
  CheckList_Attributes->setFixedHeight(4 * CheckList_Attributes->sizeHintForRow(0) + 2 * CheckList_Attributes->frameWidth());
  // A click changes no mark: the list only displays.
  connect(CheckList_Attributes, &QListWidget::itemChanged, this, [this] { ShowMarks(); });
  form->addRow(QStringLiteral("File Attributes:"), CheckList_Attributes);
  Label_Size = new QLabel(QStringLiteral("?"), this);
  Label_Size->setObjectName(QStringLiteral("Label_Size"));
  form->addRow(QStringLiteral("File Size:"), Label_Size);
  lay->addLayout(form);
  auto *close = new QPushButton(QStringLiteral("Close"), this);
  close->setObjectName(QStringLiteral("Button_Close"));
  close->setDefault(true);
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  lay->addWidget(close, 0, Qt::AlignRight);
}

void TForm_FInfo::showEvent(QShowEvent *e) {
  QDialog::showEvent(e);
  FInfo = ReadHexFileInfo(FPath);
  Edit_Name->setText(Q(FInfo.Name));
  Edit_Location->setText(Q(FInfo.Location));
  ShowMarks();
  Label_Size->setText(Q(FileSizeText(FInfo)));
  if (const QScreen *s = screen()) move(s->availableGeometry().center() - rect().center());
}

void TForm_FInfo::ShowMarks() {
  if (!FInfo.AttributesKnown) return;
  const QSignalBlocker quiet(CheckList_Attributes);
  const bool marks[] = {false, FInfo.Hidden, FInfo.ReadOnly, false};
  for (int i = 0; i < 4; ++i) CheckList_Attributes->item(i)->setCheckState(marks[i] ? Qt::Checked : Qt::Unchecked);
}

// ----------------------------------------------------------- dump windows

void TForm_MAIN::BuildDumps() {
  Form_CODE = new TForm_CODE(this);
  Form_EEPROM = new TForm_EEPROM(this);
  // Closing a window releases its button (and so unchecks its menu item).
  connect(Form_CODE, &TDumpWindow::Closed, this, [this] { ReleaseButton(SpeedButton_CODE, MenuItem_CodeView); });
  connect(Form_EEPROM, &TDumpWindow::Closed, this, [this] { ReleaseButton(SpeedButton_EEPROM, MenuItem_EepromView); });
  connect(Form_EEPROM, &TForm_EEPROM::Edited, this, [this] { FBufferEdited = true; });
}

void TForm_MAIN::ReleaseButton(QPushButton *button, QAction *item) {
  const QSignalBlocker quiet(button);
  button->setChecked(false);
  item->setChecked(false);
}

void TForm_MAIN::ToggleCodeView(bool down) {
  if (!FForm) return ReleaseButton(SpeedButton_CODE, MenuItem_CodeView);
  if (!down) {
    Form_CODE->close();
    return;
  }
  if (Form_CODE->isVisible()) return;
  Form_CODE->SetView({FForm->CodeBuffer(), FForm->CodeSize()});
  const int width = State.DeviceFamily == "18F" ? 378 : 487;
  Form_CODE->setFixedWidth(width);
  const QScreen *s = screen() ? screen() : QGuiApplication::primaryScreen();
  const QRect area = s ? s->availableGeometry() : QRect(0, 0, 1024, 768);
  Form_CODE->move(area.right() - width + 1, 0);
  Form_CODE->show();
}

void TForm_MAIN::ToggleEepromView(bool down) {
  // No EEPROM: the button springs back up.
  if (!FForm || FForm->EepromSize() == 0) return ReleaseButton(SpeedButton_EEPROM, MenuItem_EepromView);
  if (!down) {
    Form_EEPROM->close();
    return;
  }
  if (Form_EEPROM->isVisible()) return;
  Form_EEPROM->SetView(FForm->EepromBuffer(), FForm->EepromSize());
  Form_EEPROM->show();
}

void TForm_MAIN::RefreshDumps() {
  if (Form_EEPROM->isVisible()) Form_EEPROM->RefreshView();
  if (Form_CODE->isVisible()) Form_CODE->RefreshView();
}

void TForm_MAIN::EraseBuffer() {
  if (!FForm) return;
  FBufferEdited |= FForm->EraseBuffer();
  RefreshDumps();
}

void TForm_MAIN::RandomizeBuffer() {
  if (!FForm) return;
  FBufferEdited |= FForm->RandomizeBuffer();
  RefreshDumps();
}

// --------------------------------------------------------- operation chain

void TForm_MAIN::PostNextOperation() {
  QMetaObject::invokeMethod(this, [this] { NextOperation(); }, Qt::QueuedConnection);
}

void TForm_MAIN::NextOperation() {
  if (!FStartupDone) return;
  if (!FForm) {
    // Nothing runs without a device form; a pending operation fails.
    if (TakeNextOperation(State.SwitchList)) BatchError("The device has no form in this program: nothing was run.");
  } else if (const auto op = TakeNextOperation(State.SwitchList)) {
    if (CommandLineFileReady(*op)) {
      PostOperation(*op);
      return;
    }
  }
  if (OnChainEnded && !FChainEnded) {
    FChainEnded = true;
    OnChainEnded(Outcome.ExitStatus());
  }
  CloseIfAskedAndIdle();
}

bool TForm_MAIN::CommandLineFileReady(TDeviceOp op) {
  if ((op != TDeviceOp::Write && op != TDeviceOp::Verify) || !FOptions.Switches[SlotFile].empty()) return true;
  // No file named: the buffers hold one only when the start loaded the
  // file last loaded for this device. A write names it and asks.
  bool ready = FBufferSource == TBufferSource::File;
  if (!ready)
    FPresenter.MessageDlg(NoFileForOperationText(op, DeviceName()), TMsgKind::Error, mbOK);
  else if (op == TDeviceOp::Write)
    ready = FPresenter.MessageDlg(WriteLastFileQuestion(FBufferWhat, DeviceName()), TMsgKind::Confirmation,
                                  mbYes | mbNo, "Confirm") == TModalResult::Yes;
  if (!ready) Outcome.Fail(State);
  return ready;
}

void TForm_MAIN::BatchError(const std::string &text) {
  if (FOptions.Batch) FPresenter.MessageDlg(text, TMsgKind::Error, mbOK);
  Outcome.Fail(State);
}

TModalResult TBatchPresenter::MessageDlg(const std::string &text, TMsgKind kind, unsigned buttons,
                                         const std::string &) {
  const TModalResult answer = (buttons & mbNo)       ? TModalResult::No
                             : (buttons & mbOK)     ? TModalResult::Ok
                             : (buttons & mbCancel) ? TModalResult::Cancel
                             : (buttons & mbYes)    ? TModalResult::Yes
                                                    : TModalResult::None;
  // A question says which answer the run took.
  const bool question = (buttons & (mbYes | mbNo)) != 0;
  if (FOut) FOut(question ? BatchAnswerLine(kind, text, answer) : BatchLine(kind, text));
  return answer;
}
