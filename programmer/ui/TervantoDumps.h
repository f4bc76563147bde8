// TERVANTO's dump windows, which stay on top of the main window and show
// the current device form's images as they are (not copies): the program
// memory dump "Program Memory Dump - Read Only" (TForm_CODE) and the EEPROM
// grid "EEprom Dump" (TForm_EEPROM), whose bytes are edited through its
// hexadecimal edit. Closing either (Esc, its close box, the main window's
// toggle button) emits Closed.
#pragma once
#include <QDialog>
#include <span>
#include <string>
#include <vector>

#include "programmer/unDumpViews.h"

class QLabel;
class QLineEdit;
class QScrollBar;
class QTableWidget;

class QVBoxLayout;

// What both dump windows share: a window on top of the main window with a
// top panel (41 pixels, the size text), its activation once per showing,
// and Closed when it closes.
class TDumpWindow : public QDialog {
  Q_OBJECT
public:
  TDumpWindow(const QString &name, const QString &caption, QWidget *parent);
  QLabel *Panel_Size;

signals:
  void Closed();

protected:
  void showEvent(QShowEvent *e) override;
  void done(int r) override;
  // The work of a showing: sizes, scroll range, first refresh.
  virtual void Activate() = 0;
  QVBoxLayout *Layout;

private:
  bool FActivated = false;
};

class TForm_CODE : public TDumpWindow {
  Q_OBJECT
public:
  explicit TForm_CODE(QWidget *parent);
  // The image to show from the next showing on.
  void SetView(const TCodeView &view) { FView = view; }
  const TCodeView &View() const { return FView; }
  // Repaints the lines and sets the size text.
  void RefreshView();
  // The lines drawn now, top to bottom.
  std::vector<std::string> ShownLines() const;
  int FirstLine() const;
  QScrollBar *ScrollBar_V;
  QWidget *PaintBox;

protected:
  void Activate() override;
  bool eventFilter(QObject *o, QEvent *e) override;

private:
  void Paint(QWidget *box);
  TCodeView FView;
};

class TForm_EEPROM : public TDumpWindow {
  Q_OBJECT
public:
  explicit TForm_EEPROM(QWidget *parent);
  void SetView(std::span<uint8_t> bytes, uint32_t size) {
    FBytes = bytes;
    FSize = size;
  }
  uint32_t ViewSize() const { return FSize; }
  // Rewrites the grid from the bytes, then the edit and the address label
  // from the current cell.
  void RefreshView();
  QTableWidget *DataGrid;
  QLineEdit *HexEdit;
  QLabel *AdrLabel;

signals:
  // The user changed a byte.
  void Edited();

protected:
  void Activate() override;
  void done(int r) override;
  bool eventFilter(QObject *o, QEvent *e) override;

private:
  void CellChosen(int row, int column);
  void StoreEdit();
  void CompleteEdit();
  bool EditKey(QKeyEvent *k);
  std::span<uint8_t> FBytes;
  uint32_t FSize = 0;
  bool FQuiet = false;  // the edit's text is set by the program
};
