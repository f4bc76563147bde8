// "Loading Definition Files...": the small window that the device
// database (TForm_DEV_Files) shows while it loads: the family being read
// and a gauge. No border icons; centred on the screen; closing is always
// allowed.
#pragma once
#include <QDialog>

class QLabel;
class QProgressBar;
class TForm_DEV_Files;

class TDefFilesWindow : public QDialog {
  Q_OBJECT
public:
  explicit TDefFilesWindow(TForm_DEV_Files &files, QWidget *parent = nullptr);
  ~TDefFilesWindow() override;

  // Shows the engine's label and gauge.
  void Refresh();

  QLabel *Label_Family;
  QProgressBar *Progress;

protected:
  void showEvent(QShowEvent *event) override;

private:
  TForm_DEV_Files &FFiles;
  bool FActivated = false;
};
