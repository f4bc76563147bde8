// TfrmTerminal, the communication terminal ("Communication Terminal"): opens
// a serial port with chosen line settings, sends typed text, single bytes
// given as numbers or a file's bytes, shows what arrives as characters, hex
// or decimal values, lights the Send, Receive, CTS and DSR lamps, and can
// log the received bytes to a file. Texts and settings from
// tools/unTerminalData; the port is a QSerialPort.
//
// The port box is editable: any device path (a USB adapter, a
// pseudo-terminal) can be typed. CTS and DSR are polled while the port is
// open; the Send and Receive lamps stay lit for a short time after traffic.
#pragma once
#include <QDialog>
#include <QSerialPort>
#include <string>

#include "platform/Presenter.h"
#include "tools/unTerminalData.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimer;

class TfrmTerminal : public QDialog {
  Q_OBJECT
public:
  // Settings are kept in IniFile ("terminal.ini" in the user's folder).
  TfrmTerminal(TPresenter &Presenter, std::string IniFile, QWidget *Parent = nullptr);
  ~TfrmTerminal() override;

  QSerialPort ComPort1;
  QComboBox *PortCOmbo = nullptr, *BaudCombo = nullptr, *StopCombo = nullptr, *ParityCombo = nullptr,
            *DataCombo = nullptr;
  QCheckBox *ParityCheck = nullptr;
  QButtonGroup *RtsGroup = nullptr, *DTRGroup = nullptr, *FormatGrp = nullptr;
  QPushButton *ConBtn = nullptr, *DiscBtn = nullptr, *SendBtn = nullptr, *SendLogBtn = nullptr;
  QLineEdit *SendEdit = nullptr;
  QCheckBox *CheckBox1 = nullptr, *CheckBox2 = nullptr, *CheckBox3 = nullptr, *Checkbox4 = nullptr;
  QPushButton *JvXPButton5 = nullptr, *JvXPButton3 = nullptr, *JvXPButton1 = nullptr;
  QPlainTextEdit *RcvMemo = nullptr;
  QLineEdit *Edit1 = nullptr, *Edit2 = nullptr;
  QCheckBox *JvXPCheckbox1 = nullptr, *JvXPCheckbox2 = nullptr;
  // The lamps: lit while the signal is on.
  QLabel *SendLamp = nullptr, *ReceiveLamp = nullptr, *CtsLamp = nullptr, *DsrLamp = nullptr;

  bool Logging = false;
  TTerminalLog LogFile;
  // The system's serial ports (tests give their own list).
  std::function<QStringList()> PortNames;

  void FormShow();
  void ConBtnClick();
  void DiscBtnClick();
  void SendBtnClick();
  void SendEditChange();
  void SendLogBtnClick();
  void JvXPButton5Click();  // start or stop logging
  void ReadPort();          // bytes arrived
  void PollLines();         // CTS and DSR
  QStringList History() const;
  bool Connected() const { return ComPort1.isOpen(); }

protected:
  void showEvent(QShowEvent *Event) override;
  void done(int Result) override;

private:
  void AddHistory(const std::string &Line);
  void LockSettings(bool Locked);
  void AfterOpen();
  void AfterClose();
  void Write(const QByteArray &Bytes);
  void Flash(QLabel *Lamp, QTimer *Timer);
  void StopLogging(bool WithHistoryLine);
  void StoreSettings();
  void RestoreSettings();

  TPresenter &FPresenter;
  std::string FIniFile;
  std::string FPortName;
  bool FRestored = false;
  QTimer *FLineTimer = nullptr, *FSendTimer = nullptr, *FReceiveTimer = nullptr;
};
