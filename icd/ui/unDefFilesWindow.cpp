/*
 * Mirrors the label and progress of a loader in a small dialog. The loader drives it through three
 * callbacks that show, hide and refresh the window, so it must outlive the window.
 */
#include "unDefFilesWindow.h"

#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>

#include "icd/Unit_DEV_Files.h"

TDefFilesWindow::TDefFilesWindow(TForm_DEV_Files &files, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), FFiles(files) {
  setObjectName("Form_DEV_Files");
  setWindowTitle(QString::fromStdString(files.Caption));
  auto *layout = new QVBoxLayout(this);
  Label_Family = new QLabel(this);
  Label_Family->setObjectName("Label_Family");
  Progress = new QProgressBar(this);
  Progress->setObjectName("Progress");
  layout->addWidget(Label_Family);
  layout->addWidget(Progress);
  FFiles.OnShowForm = [this] { show(); };
  FFiles.OnCloseForm = [this] { hide(); };
  FFiles.OnProgress = [this] { Refresh(); };
  Refresh();
}

TDefFilesWindow::~TDefFilesWindow() {
  // The callbacks capture this window and would otherwise call into a destroyed object.
  FFiles.OnShowForm = nullptr;
  FFiles.OnCloseForm = nullptr;
  FFiles.OnProgress = nullptr;
}

void TDefFilesWindow::showEvent(QShowEvent *event) {
  if (!FActivated) {
    FActivated = true;
    Progress->setRange(0, 100);
    Progress->setValue(0);
  }
  if (const QScreen *screen = QGuiApplication::primaryScreen()) {
    // The size must be final before centring: a 200x60 window on a 1920x1040 area goes to 959-99,
    // 519-29, that is (860, 490).
    adjustSize();
    move(screen->availableGeometry().center() - rect().center());
  }
  QDialog::showEvent(event);
}

void TDefFilesWindow::Refresh() {
  Label_Family->setText(QString::fromStdString(FFiles.Label_Family));
  // The range comes first because QProgressBar ignores a value outside its current range.
  Progress->setRange(0, FFiles.ProgressMax);
  Progress->setValue(FFiles.ProgressPosition);
}
