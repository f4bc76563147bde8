// "Select USB Programmer Device": the dialog over the link's device list
// (TForm_USB). It shows the list and the selected device's driver version,
// and turns clicks into the link's ListBoxClick / ListBoxDblClick; the link
// refreshes it after every list change and closes it when the list empties.
#pragma once
#include <QDialog>

class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;
namespace icd {
class TForm_USB;
}
using icd::TForm_USB;

class TIcdDeviceDialog : public QDialog {
  Q_OBJECT
public:
  explicit TIcdDeviceDialog(TForm_USB &usb, QWidget *parent = nullptr);
  ~TIcdDeviceDialog() override;

  // Shows the link's list, selection and version text.
  void Refresh();

  QLabel *Label_DrvVer;
  QListWidget *ListBox_Devices;
  QPushButton *BitBtn_Ok;

private:
  void ItemClicked(QListWidgetItem *item);
  void ItemDoubleClicked(QListWidgetItem *item);
  TForm_USB &FUsb;
};
