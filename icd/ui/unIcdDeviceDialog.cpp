/*
 * Shows the device list, selection and driver version held by a TForm_USB and hands clicks back to
 * it as row numbers. Refresh rebuilds the widget in the link's order, so a row is also an index
 * into the link's list. The link reaches the dialog through two callbacks that live as long as the
 * dialog, so it must outlive it.
 */
#include "unIcdDeviceDialog.h"

#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "icd/unIcdUSB.h"

TIcdDeviceDialog::TIcdDeviceDialog(TForm_USB &usb, QWidget *parent) : QDialog(parent), FUsb(usb) {
  setWindowTitle("Select USB Programmer Device");
  setObjectName("Form_USB");
  auto *layout = new QVBoxLayout(this);
  Label_DrvVer = new QLabel(this);
  Label_DrvVer->setObjectName("Label_DrvVer");
  Label_DrvVer->setAlignment(Qt::AlignHCenter);
  auto *bevel = new QFrame(this);
  bevel->setObjectName("Bevel1");
  bevel->setFrameShape(QFrame::HLine);
  bevel->setFrameShadow(QFrame::Sunken);
  ListBox_Devices = new QListWidget(this);
  ListBox_Devices->setObjectName("ListBox_Devices");
  BitBtn_Ok = new QPushButton("Ok", this);
  BitBtn_Ok->setObjectName("BitBtn_Ok");
  layout->addWidget(Label_DrvVer);
  layout->addWidget(bevel);
  layout->addWidget(ListBox_Devices);
  layout->addWidget(BitBtn_Ok, 0, Qt::AlignHCenter);
  connect(ListBox_Devices, &QListWidget::itemClicked, this, &TIcdDeviceDialog::ItemClicked);
  connect(ListBox_Devices, &QListWidget::itemDoubleClicked, this, &TIcdDeviceDialog::ItemDoubleClicked);
  connect(BitBtn_Ok, &QPushButton::clicked, this, &QDialog::accept);
  FUsb.OnListShown = [this] { Refresh(); };
  FUsb.OnCloseForm = [this] { reject(); };
  // Shows what the link already holds, without waiting for its next list change.
  Refresh();
}

TIcdDeviceDialog::~TIcdDeviceDialog() {
  FUsb.OnListShown = nullptr;
  FUsb.OnCloseForm = nullptr;
}

void TIcdDeviceDialog::Refresh() {
  ListBox_Devices->clear();
  // Descriptions are UTF-8 (converted from the driver's UTF-16).
  for (const std::string &item : FUsb.ListBox_Devices) ListBox_Devices->addItem(QString::fromStdString(item));
  // An index outside the list, such as -1, selects nothing; with two devices only 0 and 1 pass.
  if (FUsb.ListBox_ItemIndex >= 0 && FUsb.ListBox_ItemIndex < ListBox_Devices->count())
    ListBox_Devices->setCurrentRow(FUsb.ListBox_ItemIndex);
  Label_DrvVer->setText(QString::fromStdString(FUsb.Label_DrvVer));
}

void TIcdDeviceDialog::ItemClicked(QListWidgetItem *item) {
  FUsb.ListBoxClick(ListBox_Devices->row(item));
  Label_DrvVer->setText(QString::fromStdString(FUsb.Label_DrvVer));
}

void TIcdDeviceDialog::ItemDoubleClicked(QListWidgetItem *item) {
  // The row is taken before the call and item is not used after it, because a Refresh started by
  // the link deletes the list's items.
  const bool ends = FUsb.ListBoxDblClick(ListBox_Devices->row(item));
  Label_DrvVer->setText(QString::fromStdString(FUsb.Label_DrvVer));
  if (ends) accept();
}
