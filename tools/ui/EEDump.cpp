/*
 * Edits EEPROM bytes that exist in three forms: the text cells of Grid, the table on screen and
 * the byte array of the project state. Loading runs from the file into Grid, then into the byte
 * array and the table. Typing runs from the edit box through HexEditChange, which updates all
 * three for the current cell. Key presses on the edit box and the table pass through eventFilter
 * first, and done() settles the edit box and saves before the dialog closes.
 */
#include "EEDump.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QVBoxLayout>

#include <filesystem>

#include "platform/SafeFile.h"
#include "platform/SettingsFiles.h"
#include "platform/TIniFile.h"

namespace {
// Latin-1 maps each byte to one character, so cell text has the same length on both sides of the
// conversion.
QString L1(const std::string &S) { return QString::fromLatin1(S.data(), qsizetype(S.size())); }
std::string Std(const QString &S) { return S.toLatin1().toStdString(); }
bool IsHexKey(int key) {
  return (key >= Qt::Key_0 && key <= Qt::Key_9) || (key >= Qt::Key_A && key <= Qt::Key_F);
}
}  // namespace

TForm_EEPROM::TForm_EEPROM(TPresenter &Presenter, QWidget *Parent) : QDialog(Parent), FPresenter(Presenter) {
  setObjectName("Form_EEPROM");
  setWindowTitle("EEprom Dump");
  setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowCloseButtonHint | Qt::WindowTitleHint |
                 Qt::MSWindowsFixedSizeDialogHint);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  auto *top = new QHBoxLayout;
  TopPanel = new QLabel("Data Memory Size: 256 Bytes", this);
  TopPanel->setFrameShape(QFrame::StyledPanel);
  top->addWidget(TopPanel, 1);
  AdrLabel = new QLabel("0x00", this);
  top->addWidget(AdrLabel);
  HexEdit = new QLineEdit("FF", this);
  HexEdit->setFixedWidth(40);
  // The dialog sees the keys of the edit box before the box does; eventFilter relies on this to
  // refuse or replace them.
  HexEdit->installEventFilter(this);
  top->addWidget(HexEdit);
  useEEPROM = new QCheckBox(this);
  top->addWidget(useEEPROM);
  top->addWidget(new QLabel("Use this EEPROM  definition ", this));
  layout->addLayout(top);

  // The table takes its row count from DataSize (256 / 16 = 16), while the loops below run to
  // Grid.Rows(). Both must describe the same size, because ShowGrid expects an item in every cell
  // it visits.
  DataGrid = new QTableWidget(DataSize / 16, 17, this);
  DataGrid->horizontalHeader()->hide();
  DataGrid->verticalHeader()->hide();
  DataGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  DataGrid->setSelectionMode(QAbstractItemView::SingleSelection);
  DataGrid->horizontalHeader()->setMinimumSectionSize(20);
  DataGrid->horizontalHeader()->setDefaultSectionSize(24);
  DataGrid->setColumnWidth(0, 50);
  DataGrid->verticalHeader()->setDefaultSectionSize(19);
  DataGrid->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  DataGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  DataGrid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  DataGrid->installEventFilter(this);
  for (int r = 0; r < Grid.Rows(); ++r)
    for (int c = 0; c < 17; ++c) {
      auto *item = new QTableWidgetItem;
      item->setTextAlignment(Qt::AlignCenter);
      if (c == 0) {
        item->setFlags(Qt::ItemIsEnabled);
        item->setBackground(palette().button());
      }
      DataGrid->setItem(r, c, item);
    }
  // Room for the address column, 16 byte columns and the frame: 50 + 16 * 24 + 4 = 438 pixels
  // wide, and 16 * 19 + 4 = 308 high. The scroll bars are off, so a changed column or row size
  // must be changed here too.
  DataGrid->setFixedSize(50 + 16 * 24 + 4, Grid.Rows() * 19 + 4);
  layout->addWidget(DataGrid);
  connect(DataGrid, &QTableWidget::currentCellChanged, this, [this](int row, int col, int, int) {
    if (row < 0) return;
    if (col == 0) {
      // Moving the current cell emits this signal again with column 1, and that second call does
      // the selection work.
      DataGrid->setCurrentCell(row, 1);  // the label column is never selected
      return;
    }
    DataGridSelectCell(row, col);
  });
  connect(HexEdit, &QLineEdit::textChanged, this, &TForm_EEPROM::HexEditChange);
  connect(HexEdit, &QLineEdit::editingFinished, this, &TForm_EEPROM::HexEditExit);
  connect(useEEPROM, &QCheckBox::toggled, this, [this](bool on) { Model().IsUsed = on; });
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

// Looks the state up anew on each call, so a changed binding takes effect at once. FOwn stands in
// when no function is set or it returns null; it is mutable so that this const method can hand out
// a writable reference.
TProjectEeprom &TForm_EEPROM::Model() const {
  TProjectEeprom *bound = ProjectEeprom ? ProjectEeprom() : nullptr;
  return bound ? *bound : FOwn;
}

void TForm_EEPROM::ShowGrid() {
  for (int r = 0; r < Grid.Rows(); ++r)
    for (int c = 0; c < 17; ++c) DataGrid->item(r, c)->setText(L1(Grid.Cell(r, c)));
  // With no current cell both indexes are -1, and the edit box then shows row 0, column 1, the
  // first byte.
  const int row = std::max(0, DataGrid->currentRow()), col = std::max(1, DataGrid->currentColumn());
  DataGridSelectCell(row, col);
}

void TForm_EEPROM::ClearData() {
  Grid.ClearData();
  ShowGrid();
}

void TForm_EEPROM::LoadDataFile() {
  const std::string &name = DataFileName();
  std::error_code ec;
  bool valid = true;
  // The error_code overload reports a file system error as "not a regular file" instead of
  // throwing, so such a path is treated like a missing file.
  if (name.empty() || !std::filesystem::is_regular_file(name, ec)) {
    Grid.ClearData();
  } else {
    std::string text;
    valid = ReadWholeFile(name, text) && Grid.ReadEedText(text);
  }
  // Grid can still refuse the conversion after the text was read, so both steps decide whether the
  // file is valid.
  if (valid) valid = Grid.ToData(Data());
  if (!valid) {
    // The table shows what was read while the message is open; only afterwards are grid and bytes
    // reset to 0xFF.
    ShowGrid();
    FPresenter.MessageDlg("Invalid EEPROM file " + name + ".", TMsgKind::Error, mbOK);
    Grid.ClearData();
    Data().assign(DataSize, 0xFF);
  }
  ShowGrid();
}

void TForm_EEPROM::ProjectChanged() {
  // Without the blocker, setChecked would emit toggled and write the value straight back into the
  // model.
  const QSignalBlocker block(useEEPROM);
  useEEPROM->setChecked(Model().IsUsed);
  LoadDataFile();
}

void TForm_EEPROM::showEvent(QShowEvent *Event) {
  QDialog::showEvent(Event);
  // Spontaneous show events come from the window system, for example when a minimised window is
  // restored. Reloading then would discard edits that are not yet saved.
  if (Event->spontaneous()) return;
  TopPanel->setText(QString("Data Memory Size: %1 Bytes").arg(DataSize));
  {
    const QSignalBlocker block(useEEPROM);
    useEEPROM->setChecked(Model().IsUsed);
  }
  LoadDataFile();
  DataGrid->setFocus();
}

void TForm_EEPROM::DataGridSelectCell(int Row, int Col) {
  const QString cell = DataGrid->item(Row, Col)->text();
  if (HexEdit->text() != cell) SetHexEditText(cell);
  AdrLabel->setText(L1(EepromAddressText(Row, Col)));
}

void TForm_EEPROM::SetHexEditText(const QString &Text) {
  FSettingText = true;  // nothing is written back
  HexEdit->setText(Text);
  FSettingText = false;
}

// Runs on each change of the edit text and copies it to Grid, the table and the byte array. Text
// set through SetHexEditText is skipped, since it only mirrors a cell.
void TForm_EEPROM::HexEditChange(const QString &Text) {
  if (FSettingText) return;
  const int row = DataGrid->currentRow(), col = DataGrid->currentColumn();
  if (row < 0 || col < 1) return;
  const std::string text = Std(Text);
  Grid.SetCell(row, col, text);
  DataGrid->item(row, col)->setText(Text);
  const int32_t value = EepromCellValue(text);
  TDataArray &data = Data();
  // Column 0 holds the address, hence the - 1: row 2, column 5 gives 2 * 16 + 5 - 1 = 36, or 0x24.
  // A negative cell value is stored as 0.
  const size_t index = size_t(row * 16 + col - 1);
  if (index < data.size()) data[index] = uint8_t(value < 0 ? 0 : value);
}

void TForm_EEPROM::HexEditExit() {
  const QString normal = L1(NormaliseHexEdit(Std(HexEdit->text())));
  // Setting the text emits textChanged, so HexEditChange stores the normalised form as well.
  if (normal != HexEdit->text()) HexEdit->setText(normal);
}

void TForm_EEPROM::MoveToNextCell() {
  int row = DataGrid->currentRow(), col = DataGrid->currentColumn();
  NextEepromCell(Grid.Rows(), row, col);
  DataGrid->setFocus();
  DataGrid->setCurrentCell(row, col);
}

bool TForm_EEPROM::eventFilter(QObject *Watched, QEvent *Event) {
  if (Event->type() != QEvent::KeyPress) return QDialog::eventFilter(Watched, Event);
  auto *key = static_cast<QKeyEvent *>(Event);
  if (Watched == HexEdit) {
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      // Returning true keeps Return from the line edit, so its editingFinished does not come from
      // this key; the text is therefore normalised here, before the current cell moves.
      HexEditExit();
      MoveToNextCell();
      return true;
    }
    // Returning false lets the edit box handle the key itself. Delete and the arrows are named
    // separately below because a key may carry text and still be an editing key.
    if (key->key() == Qt::Key_Escape || key->text().isEmpty()) return false;
    if (key->key() == Qt::Key_Delete || key->key() == Qt::Key_Left || key->key() == Qt::Key_Right) return false;
    const QChar c = key->text()[0];
    // Plain narrowing would turn U+0141 into 0x41, the letter A, so anything beyond ASCII is
    // checked as 0x7F instead.
    const char ch = c.unicode() < 128 ? char(c.unicode()) : '\x7F';
    if (!HexEditAccepts(Std(HexEdit->text()), HexEdit->hasSelectedText(), ch)) return true;
    if (ch != '\b' && c.isLower()) {
      HexEdit->insert(QString(c.toUpper()));  // the edit shows upper case
      return true;
    }
    return false;
  }
  if (Watched == DataGrid) {
    // Typing on the grid goes on in the edit, which selects its whole text
    // first so that the character replaces it.
    if (key->key() == Qt::Key_Backspace || (IsHexKey(key->key()) && !key->text().isEmpty())) {
      HexEdit->setFocus();
      HexEdit->selectAll();
      // The event queue takes ownership of the new event. When delivered, it passes through the
      // HexEdit branch above, so the character gets the same checks as one typed there.
      QCoreApplication::postEvent(HexEdit, new QKeyEvent(QEvent::KeyPress, key->key(), key->modifiers(), key->text()));
      return true;
    }
  }
  return QDialog::eventFilter(Watched, Event);
}

void TForm_EEPROM::done(int Result) {
  FormClose();
  QDialog::done(Result);
}

void TForm_EEPROM::FormClose() {
  // Must come first: a half-typed cell reaches Grid in its normalised form before EedText builds
  // the file content.
  HexEditExit();
  if (useEEPROM->isChecked()) {
    const std::string &name = DataFileName();
    std::string error;
    if (name.empty())
      FPresenter.MessageDlg("The EEPROM data are not saved: no project is open.", TMsgKind::Warning, mbOK);
    else if (!WriteFileSafely(name, Grid.EedText(), &error))
      FPresenter.MessageDlg("Could not write the EEPROM file " + name + ". The file is left as it was." +
                                (error.empty() ? std::string() : "\r\n" + error),
                            TMsgKind::Error, mbOK);
  }
  if (Settings) {
    Settings->WriteString("Form_EEPROM", "EEPROM_USED", useEEPROM->isChecked() ? "TRUE" : "FALSE");
    SaveSettingsFile(*Settings);
  }
}
