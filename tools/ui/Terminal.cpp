/*
 * Runs a serial terminal window on one QSerialPort. Connecting opens the port with the chosen
 * settings, and AfterOpen and AfterClose switch the controls between the two states. Outgoing
 * bytes from the Send button, from typing and from a file all pass through Write, while arriving
 * bytes come in through ReadPort, which feeds the log file and the history. Timers put out the
 * traffic lamps and poll the modem lines. The window's settings are read on the first show and
 * stored in done(), after the port and the log are closed.
 */
#include "Terminal.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSerialPortInfo>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <filesystem>

#include "platform/SafeFile.h"
#include "platform/StrUtils.h"

namespace {

QString L1(const std::string &S) { return QString::fromLatin1(S.data(), qsizetype(S.size())); }
std::string Std(const QString &S) { return S.toLatin1().toStdString(); }
// Port and file names go to the system in its local 8-bit encoding, unlike the Latin-1 used for
// terminal data.
std::string Local(const QString &S) { return S.toLocal8Bit().toStdString(); }

// This table and the three below are indexed by the current index of their combo boxes, so their
// order must match the item lists. Adding or moving an entry means changing both.
constexpr qint32 BaudRates[] = {110, 300, 600, 1200, 2400, 4800, 9600, 14400, 19200, 38400,
                                56000, 57600, 115200, 128000, 256000};
constexpr QSerialPort::StopBits StopBits[] = {QSerialPort::OneStop, QSerialPort::OneAndHalfStop, QSerialPort::TwoStop};
constexpr QSerialPort::Parity Parities[] = {QSerialPort::EvenParity, QSerialPort::MarkParity, QSerialPort::NoParity,
                                            QSerialPort::OddParity, QSerialPort::SpaceParity};
constexpr QSerialPort::DataBits DataBits[] = {QSerialPort::Data5, QSerialPort::Data6, QSerialPort::Data7,
                                              QSerialPort::Data8};
// How long the Send and Receive lamps stay lit after traffic.
constexpr int LampMs = 120;
// How often CTS and DSR are read while the port is open.
constexpr int LinePollMs = 100;

QComboBox *Combo(QWidget *parent, const std::vector<std::string> &items, int selected) {
  auto *c = new QComboBox(parent);
  for (const std::string &i : items) c->addItem(L1(i));
  c->setCurrentIndex(selected);
  return c;
}

// Builds a row of radio buttons whose ids are their positions in the list. Callers depend on that:
// id 1 means On for RTS and DTR, and the format id goes to ReceivedLine. The list must not be
// empty, since button 0 is checked at the end.
QButtonGroup *Radios(QWidget *parent, QBoxLayout *layout, const std::vector<std::string> &items) {
  auto *group = new QButtonGroup(parent);
  for (size_t i = 0; i < items.size(); ++i) {
    auto *b = new QRadioButton(L1(items[i]), parent);
    group->addButton(b, int(i));
    layout->addWidget(b);
  }
  group->button(0)->setChecked(true);
  return group;
}

QLabel *Lamp(QWidget *parent, QGridLayout *grid, int column, const char *caption) {
  auto *lamp = new QLabel(parent);
  lamp->setFixedSize(14, 14);
  lamp->setProperty("lit", false);
  lamp->setStyleSheet("QLabel{border:1px solid #444;border-radius:7px;background:#204020;}"
                      "QLabel[lit=\"true\"]{background:#30FF30;}");
  grid->addWidget(lamp, 0, column, Qt::AlignHCenter);
  grid->addWidget(new QLabel(caption, parent), 1, column, Qt::AlignHCenter);
  return lamp;
}

// Changes the "lit" property that the style sheet selects on. A style sheet is not evaluated again
// when a property changes, so the label has to be unpolished and polished to get its new colour.
// The early return spares that work when a poll finds nothing new.
void SetLamp(QLabel *lamp, bool on) {
  if (lamp->property("lit").toBool() == on) return;
  lamp->setProperty("lit", on);
  lamp->style()->unpolish(lamp);
  lamp->style()->polish(lamp);
}

}  // namespace

TfrmTerminal::TfrmTerminal(TPresenter &Presenter, std::string IniFile, QWidget *Parent)
    : QDialog(Parent), FPresenter(Presenter), FIniFile(std::move(IniFile)) {
  setObjectName("frmTerminal");
  setWindowTitle("Communication Terminal");
  setProperty("helpKeyword", QStringLiteral("Terminal"));  // F1 shows its help
  setWindowFlags(Qt::Window | Qt::WindowStaysOnTopHint);
  auto *layout = new QHBoxLayout(this);

  // Left column: the port settings.
  auto *settings = new QGroupBox(this);
  auto *form = new QGridLayout(settings);
  PortCOmbo = new QComboBox(settings);
  PortCOmbo->setEditable(true);
  PortCOmbo->setCompleter(nullptr);  // the name is what is typed, never an earlier one completed
  PortCOmbo->setMinimumWidth(130);
  // The defaults 6, 0, 2 and 3 select 9600 baud, one stop bit, no parity and 8 data bits from the
  // tables above.
  BaudCombo = Combo(settings, TerminalBaudItems, 6);
  StopCombo = Combo(settings, TerminalStopItems, 0);
  ParityCombo = Combo(settings, TerminalParityItems, 2);
  DataCombo = Combo(settings, TerminalDataItems, 3);
  const std::pair<const char *, QWidget *> rows[] = {{"Co&m Port:", PortCOmbo},   {"&Baud:", BaudCombo},
                                                     {"Sto&p Bits:", StopCombo},  {"Parit&y:", ParityCombo},
                                                     {"Data b&its:", DataCombo}};
  int r = 0;
  for (const auto &[caption, widget] : rows) {
    auto *label = new QLabel(caption, settings);
    // The buddy receives the focus when the label's mnemonic key is pressed.
    label->setBuddy(widget);
    form->addWidget(label, r, 0);
    form->addWidget(widget, r++, 1);
  }
  ParityCheck = new QCheckBox("Chec&k Parity", settings);
  form->addWidget(ParityCheck, r++, 1);
  auto *lines = new QHBoxLayout;
  auto *rts = new QGroupBox("R&TS", settings);
  RtsGroup = Radios(rts, new QHBoxLayout(rts), {"Off", "On"});
  auto *dtr = new QGroupBox("&DTR", settings);
  DTRGroup = Radios(dtr, new QHBoxLayout(dtr), {"Off", "On"});
  lines->addWidget(rts);
  lines->addWidget(dtr);
  form->addLayout(lines, r++, 0, 1, 2);
  ConBtn = new QPushButton("Co&nnect", settings);
  DiscBtn = new QPushButton("Disc&onnect", settings);
  DiscBtn->setEnabled(false);
  auto *buttons = new QHBoxLayout;
  buttons->addWidget(ConBtn);
  buttons->addWidget(DiscBtn);
  form->addLayout(buttons, r++, 0, 1, 2);
  auto *lampGrid = new QGridLayout;
  SendLamp = Lamp(settings, lampGrid, 0, "Send");
  ReceiveLamp = Lamp(settings, lampGrid, 1, "Receive");
  CtsLamp = Lamp(settings, lampGrid, 2, "CTS");
  DsrLamp = Lamp(settings, lampGrid, 3, "DSR");
  form->addLayout(lampGrid, r++, 0, 1, 2);
  form->setRowStretch(r, 1);
  layout->addWidget(settings);

  // Right column: sending, history, logging.
  auto *right = new QVBoxLayout;
  auto *send = new QHBoxLayout;
  SendEdit = new QLineEdit(this);
  SendBtn = new QPushButton("&Send", this);
  // Enter sends the text once the button is enabled; it stays disabled until a port is open.
  SendBtn->setDefault(true);
  SendBtn->setEnabled(false);
  SendLogBtn = new QPushButton("Send &File", this);
  SendLogBtn->setToolTip("Send data from log file");
  SendLogBtn->setEnabled(false);
  send->addWidget(SendEdit, 1);
  send->addWidget(SendBtn);
  send->addWidget(SendLogBtn);
  right->addLayout(send);
  auto *options = new QHBoxLayout;
  options->addWidget(new QLabel("Append: ", this));
  CheckBox1 = new QCheckBox("CR", this);
  CheckBox2 = new QCheckBox("LF", this);
  CheckBox3 = new QCheckBox("Send as typing", this);
  Checkbox4 = new QCheckBox("Send as number", this);
  for (QCheckBox *c : {CheckBox1, CheckBox2, CheckBox3, Checkbox4}) options->addWidget(c);
  options->addStretch();
  right->addLayout(options);
  auto *format = new QGroupBox("Format", this);
  FormatGrp = Radios(format, new QHBoxLayout(format), TerminalFormatItems);
  right->addWidget(format);
  RcvMemo = new QPlainTextEdit(this);
  RcvMemo->setReadOnly(true);
  RcvMemo->setMinimumSize(360, 200);
  right->addWidget(RcvMemo, 1);
  auto *files = new QGridLayout;
  auto *readLabel = new QLabel("&Read from:", this);
  Edit1 = new QLineEdit(this);
  readLabel->setBuddy(Edit1);
  auto *writeLabel = new QLabel("&Write to:", this);
  Edit2 = new QLineEdit(this);
  writeLabel->setBuddy(Edit2);
  files->addWidget(readLabel, 0, 0);
  files->addWidget(Edit1, 0, 1);
  files->addWidget(writeLabel, 1, 0);
  files->addWidget(Edit2, 1, 1);
  JvXPCheckbox1 = new QCheckBox("&Append to file", this);
  JvXPCheckbox1->setChecked(true);
  JvXPCheckbox2 = new QCheckBox("Create file a&utomatically", this);
  JvXPCheckbox2->setChecked(true);
  files->addWidget(JvXPCheckbox1, 2, 1);
  files->addWidget(JvXPCheckbox2, 3, 1);
  right->addLayout(files);
  auto *bottom = new QHBoxLayout;
  JvXPButton5 = new QPushButton("Start &Logging", this);
  JvXPButton5->setEnabled(false);
  JvXPButton3 = new QPushButton("Clear &History", this);
  JvXPButton1 = new QPushButton("&Close", this);
  // Buttons in a dialog are auto-default and take over Enter while they have the focus; these
  // three leave it to the default button.
  for (QPushButton *b : {JvXPButton5, JvXPButton3, JvXPButton1}) b->setAutoDefault(false);
  bottom->addWidget(JvXPButton5);
  bottom->addWidget(JvXPButton3);
  bottom->addStretch();
  bottom->addWidget(JvXPButton1);
  right->addLayout(bottom);
  layout->addLayout(right, 1);

  FLineTimer = new QTimer(this);
  FLineTimer->setInterval(LinePollMs);
  FSendTimer = new QTimer(this);
  FReceiveTimer = new QTimer(this);
  for (QTimer *t : {FSendTimer, FReceiveTimer}) {
    t->setSingleShot(true);
    t->setInterval(LampMs);
  }
  connect(FLineTimer, &QTimer::timeout, this, &TfrmTerminal::PollLines);
  connect(FSendTimer, &QTimer::timeout, this, [this] { SetLamp(SendLamp, false); });
  connect(FReceiveTimer, &QTimer::timeout, this, [this] { SetLamp(ReceiveLamp, false); });
  connect(ConBtn, &QPushButton::clicked, this, &TfrmTerminal::ConBtnClick);
  connect(DiscBtn, &QPushButton::clicked, this, &TfrmTerminal::DiscBtnClick);
  connect(SendBtn, &QPushButton::clicked, this, &TfrmTerminal::SendBtnClick);
  connect(SendLogBtn, &QPushButton::clicked, this, &TfrmTerminal::SendLogBtnClick);
  connect(SendEdit, &QLineEdit::textChanged, this, &TfrmTerminal::SendEditChange);
  // Ticking this box clears CR and LF. The clicked signal comes from the user only, not from
  // setChecked, so RestoreSettings can set all three boxes without one clearing the others.
  connect(CheckBox3, &QCheckBox::clicked, this, [this](bool on) {
    if (!on) return;
    CheckBox1->setChecked(false);
    CheckBox2->setChecked(false);
  });
  connect(JvXPButton5, &QPushButton::clicked, this, &TfrmTerminal::JvXPButton5Click);
  connect(JvXPButton3, &QPushButton::clicked, RcvMemo, &QPlainTextEdit::clear);
  // Closing by this button goes through done(), which also closes the port and the log.
  connect(JvXPButton1, &QPushButton::clicked, this, &QDialog::reject);
  connect(&ComPort1, &QSerialPort::readyRead, this, &TfrmTerminal::ReadPort);

  // Held in a function object, so another source of port names can be put in its place. The
  // default lists system locations in sorted order.
  PortNames = [] {
    QStringList names;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) names << info.systemLocation();
    names.sort();
    return names;
  };
}

// Releases the port and the log file only; the settings are stored in done().
TfrmTerminal::~TfrmTerminal() {
  if (ComPort1.isOpen()) ComPort1.close();
  LogFile.Close();
}

void TfrmTerminal::showEvent(QShowEvent *Event) {
  QDialog::showEvent(Event);
  // A restore from the minimised state is spontaneous and must not run FormShow, which would reset
  // Logging and rebuild the port list during a connection.
  if (!Event->spontaneous()) FormShow();
}

void TfrmTerminal::FormShow() {
  // Settings are read once per window object; later shows keep what the controls already hold. The
  // port list is rebuilt each time, so devices attached in the meantime appear.
  if (!FRestored) {
    RestoreSettings();
    FRestored = true;
  }
  Logging = false;
  PortCOmbo->clear();
  const QStringList ports = PortNames ? PortNames() : QStringList();
  PortCOmbo->addItems(ports);
  if (!ports.isEmpty()) PortCOmbo->setCurrentIndex(0);
}

void TfrmTerminal::AddHistory(const std::string &Line) { RcvMemo->appendPlainText(L1(Line)); }

// Splits at line feeds, so one AddHistory call whose text contains a line feed gives several
// entries, and an empty history gives one empty string.
QStringList TfrmTerminal::History() const { return RcvMemo->toPlainText().split('\n'); }

// Opens the port, applies the settings and then either reports the failure or moves the window to
// the connected state. FPortName keeps the name for later messages, independent of the combo box.
void TfrmTerminal::ConBtnClick() {
  const QString port = PortCOmbo->currentText().trimmed();
  if (port.isEmpty()) return;
  FPortName = Local(port);
  ComPort1.setPortName(port);
  // Settings the system refuses (1.5 stop bits on Linux) fail the open with
  // the system's text.
  // The serial driver has no setting for 1.5 stop bits.
  const bool stopBitsSupported = StopCombo->currentIndex() != 1;
  // The port is opened before it is configured, because on an open port each setter applies its
  // value at once and returns false when it is refused. The chain stops at the first failure,
  // which leaves that error's text to be reported. A combo box without a selection has index -1,
  // which std::max turns into the first table entry.
  const bool configured = stopBitsSupported && ComPort1.open(QIODevice::ReadWrite) &&
                          ComPort1.setBaudRate(BaudRates[std::max(0, BaudCombo->currentIndex())]) &&
                          ComPort1.setStopBits(StopBits[std::max(0, StopCombo->currentIndex())]) &&
                          ComPort1.setParity(Parities[std::max(0, ParityCombo->currentIndex())]) &&
                          ComPort1.setDataBits(DataBits[std::max(0, DataCombo->currentIndex())]) &&
                          ComPort1.setFlowControl(QSerialPort::NoFlowControl);
  if (!configured) {
    // The text has to be fetched before close and clearError, which reset the error.
    const std::string why =
        stopBitsSupported ? Local(ComPort1.errorString()) : "One and a half stop bits are unsupported on this system.";
    // The open itself may have succeeded and a later setting failed, so the port can still be open
    // here.
    if (ComPort1.isOpen()) ComPort1.close();
    ComPort1.clearError();
    FPresenter.MessageDlg("Communication port '" + FPortName + "'" + " could not be opened." +
                              (why.empty() ? std::string() : "\r\n" + why),
                          TMsgKind::Error, mbOK);
    AddHistory("Error connecting to " + FPortName);
    return;
  }
  AddHistory("Connected to " + FPortName);
  // The lines are set only now because they can be driven only on an open port; id 1 is the On
  // button.
  ComPort1.setDataTerminalReady(DTRGroup->checkedId() == 1);
  ComPort1.setRequestToSend(RtsGroup->checkedId() == 1);
  ComPort1.clearError();  // a pseudo-terminal has no modem lines
  AfterOpen();
}

void TfrmTerminal::AfterOpen() {
  ConBtn->setEnabled(false);
  for (QPushButton *b : {DiscBtn, SendBtn, SendLogBtn}) b->setEnabled(true);
  LockSettings(true);
  FLineTimer->start();
}

// Undoes AfterOpen. The CTS and DSR lamps are put out by hand because polling stops with the
// timer; the Send and Receive lamps go out through their own timers.
void TfrmTerminal::AfterClose() {
  ConBtn->setEnabled(true);
  for (QPushButton *b : {DiscBtn, SendBtn, SendLogBtn}) b->setEnabled(false);
  LockSettings(false);
  FLineTimer->stop();
  SetLamp(CtsLamp, false);
  SetLamp(DsrLamp, false);
}

// Disables the settings while a port is open, including both file names, so the name in Edit2
// stays the one that was opened for logging. The logging button works the other way round: it is
// usable only while connected.
void TfrmTerminal::LockSettings(bool Locked) {
  for (QWidget *w : std::initializer_list<QWidget *>{PortCOmbo, BaudCombo, StopCombo, ParityCombo, ParityCheck,
                                                     DataCombo, Edit1, Edit2, JvXPCheckbox1, JvXPCheckbox2})
    w->setEnabled(!Locked);
  JvXPButton5->setEnabled(Locked);
}

void TfrmTerminal::StopLogging(bool WithHistoryLine) {
  // Callers need not check whether a log is open; without one nothing happens and no history line
  // is added.
  if (!Logging) return;
  JvXPButton5->setText("Start &Logging");
  LogFile.Close();
  if (WithHistoryLine) AddHistory("Log file " + Std(Edit2->text()) + " closed." + FPortName);
  Logging = false;
}

void TfrmTerminal::DiscBtnClick() {
  // The port closes before the log does, so ReadPort cannot deliver more data in between.
  if (ComPort1.isOpen()) ComPort1.close();
  ComPort1.clearError();
  AddHistory("Disconnected from " + FPortName);
  StopLogging(true);
  AfterClose();
}

void TfrmTerminal::Flash(QLabel *Lamp, QTimer *Timer) {
  SetLamp(Lamp, true);
  // Starting a running timer restarts it, so steady traffic keeps the lamp lit. With a second
  // burst 50 ms after the first, it goes out 170 ms after the first one.
  Timer->start();
}

void TfrmTerminal::Write(const QByteArray &Bytes) {
  if (!ComPort1.isOpen() || Bytes.isEmpty()) return;
  ComPort1.write(Bytes);
  // Pushes out as much as the driver takes now instead of waiting for the event loop.
  ComPort1.flush();
  Flash(SendLamp, FSendTimer);
}

void TfrmTerminal::ReadPort() {
  if (!ComPort1.isOpen()) return;
  // Takes whatever has arrived so far, so one message from the device may be spread over several
  // calls and history lines.
  const QByteArray bytes = ComPort1.readAll();
  if (bytes.isEmpty()) return;
  Flash(ReceiveLamp, FReceiveTimer);
  const std::string raw(bytes.constData(), size_t(bytes.size()));
  // The log receives the raw bytes; the chosen format affects the history only.
  if (Logging) LogFile.Write(raw);
  AddHistory(ReceivedLine(raw, FormatGrp->checkedId()));
}

void TfrmTerminal::PollLines() {
  if (!ComPort1.isOpen()) return;
  const QSerialPort::PinoutSignals pins = ComPort1.pinoutSignals();
  ComPort1.clearError();  // not every device reports its lines
  SetLamp(CtsLamp, pins & QSerialPort::ClearToSendSignal);
  SetLamp(DsrLamp, pins & QSerialPort::DataSetReadySignal);
}

// Sends the text of the edit, or the single byte it names when "Send as number" is ticked,
// followed by the optional CR and LF. A text that gives no byte is reported and nothing is sent.
void TfrmTerminal::SendBtnClick() {
  const std::string text = Std(SendEdit->text());
  std::string data = text;
  if (Checkbox4->isChecked()) {
    const auto byte = SendNumberByte(text);
    if (!byte) {
      FPresenter.MessageDlg(NotAnIntegerMessage(text), TMsgKind::Error, mbOK);
      return;
    }
    data = std::string(1, char(*byte));
  }
  if (CheckBox1->isChecked()) data += '\r';
  if (CheckBox2->isChecked()) data += '\n';
  Write(QByteArray(data.data(), qsizetype(data.size())));
  if (Checkbox4->isChecked())
    AddHistory("Sent: " + std::to_string(uint8_t(data[0])) + " (as number)");
  else
    AddHistory("Sent: " + data);
}

void TfrmTerminal::SendEditChange() {
  // Nothing is sent, and no line is added, while no port is open.
  if (!CheckBox3->isChecked() || !ComPort1.isOpen()) return;
  const std::string text = Std(SendEdit->text());
  if (text.empty()) return;
  // Only the last character goes out, so typing "AB" sends A and then B. The check for empty text
  // above is what allows back().
  Write(QByteArray(1, text.back()));
  AddHistory("Sent: " + std::string(1, text.back()));
}

void TfrmTerminal::SendLogBtnClick() {
  const std::string name = Local(Edit1->text());
  std::error_code ec;
  if (!std::filesystem::is_regular_file(name, ec)) {
    FPresenter.MessageDlg("Log file \"" + name + "\" not found", TMsgKind::Error, mbOK);
    return;
  }
  AddHistory("Opening file " + name);
  std::string bytes;
  if (ReadWholeFile(name, bytes)) {
    // Each byte is written separately and gets its own history line. Byte 26 ends the loop and is
    // not sent itself, so nothing behind it goes out.
    for (char c : bytes) {
      if (c == 26) break;  // end of a text file
      Write(QByteArray(1, c));
      AddHistory("Sent: " + std::string(1, c));
    }
  }
  AddHistory("Closing file " + name);
}

// Starts or stops logging with the same button. Stopping here adds no history line, unlike
// stopping through a disconnect or a close.
void TfrmTerminal::JvXPButton5Click() {
  if (Logging) {
    StopLogging(false);
    return;
  }
  const std::string name = Local(Edit2->text());
  switch (LogFile.Open(name, JvXPCheckbox1->isChecked(), JvXPCheckbox2->isChecked())) {
    case TTerminalLog::TOpen::Missing:
      FPresenter.MessageDlg("File " + name + " does not exist", TMsgKind::Error, mbOK);
      // Both failure cases leave before Logging is set, so the caption stays "Start &Logging" and
      // ReadPort writes nothing.
      return;
    case TTerminalLog::TOpen::Failed:
      FPresenter.MessageDlg("Error occured while accessing " + name + "\n\n" + LogFile.Error(), TMsgKind::Error, mbOK);
      return;
    case TTerminalLog::TOpen::Ok:
      break;
  }
  Logging = true;
  JvXPButton5->setText("Stop &Logging");
}

// Closes the port first, so that no more data arrives for the log, then the log, and stores the
// settings last. AfterClose leaves the controls ready for connecting, since the same window can be
// shown again.
void TfrmTerminal::done(int Result) {
  if (ComPort1.isOpen()) {
    ComPort1.close();
    ComPort1.clearError();
    AfterClose();
  }
  StopLogging(true);
  StoreSettings();
  QDialog::done(Result);
}

void TfrmTerminal::RestoreSettings() {
  const TTerminalSettings s = ReadTerminalSettings(FIniFile);
  BaudCombo->setCurrentIndex(s.Baud);
  StopCombo->setCurrentIndex(s.Stop);
  ParityCombo->setCurrentIndex(s.Parity);
  DataCombo->setCurrentIndex(s.Data);
  // The stored numbers must be ids of existing buttons, because button() returns null for any
  // other id.
  RtsGroup->button(s.Rts)->setChecked(true);
  DTRGroup->button(s.Dtr)->setChecked(true);
  FormatGrp->button(s.Format)->setChecked(true);
  CheckBox1->setChecked(s.AppendCr);
  CheckBox2->setChecked(s.AppendLf);
  CheckBox3->setChecked(s.SendAsTyping);
  Checkbox4->setChecked(s.SendAsNumber);
  Edit1->setText(QString::fromLocal8Bit(s.ReadFrom.c_str()));
  Edit2->setText(QString::fromLocal8Bit(s.WriteTo.c_str()));
  JvXPCheckbox1->setChecked(s.AppendToFile);
  JvXPCheckbox2->setChecked(s.CreateAutomatically);
}

void TfrmTerminal::StoreSettings() {
  TTerminalSettings s;
  // The index is -1 when the port list is empty and is then stored as 0.
  s.Port = std::max(0, PortCOmbo->currentIndex());
  s.Baud = BaudCombo->currentIndex();
  s.Stop = StopCombo->currentIndex();
  s.Parity = ParityCombo->currentIndex();
  s.Data = DataCombo->currentIndex();
  s.Rts = RtsGroup->checkedId();
  s.Dtr = DTRGroup->checkedId();
  s.Format = FormatGrp->checkedId();
  s.AppendCr = CheckBox1->isChecked();
  s.AppendLf = CheckBox2->isChecked();
  s.SendAsTyping = CheckBox3->isChecked();
  s.SendAsNumber = Checkbox4->isChecked();
  s.ReadFrom = Local(Edit1->text());
  s.WriteTo = Local(Edit2->text());
  s.AppendToFile = JvXPCheckbox1->isChecked();
  s.CreateAutomatically = JvXPCheckbox2->isChecked();
  WriteTerminalSettings(FIniFile, s);
}
