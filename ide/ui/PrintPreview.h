// Printing an editor page from the main window: the "Page Setup" options
// (TPageSetupDlg), the print preview TfrmPrintPreview with its tool bar
// (pages, zoom, print, printer setup, page setup, close) around the
// program's one printer, and the "&Print..." action that prepares both.
//
// Dialogs come through replaceable members so that tests answer them.
#pragma once
#include <QColor>
#include <QDialog>
#include <functional>
#include <string>

#include "editor/ui/EditorPrinter.h"

class QAction;
class QIcon;
class QCheckBox;
class QLineEdit;
class QPrintPreviewWidget;
class QToolBar;
class TfrmMain;
class TPresenter;

extern const char *const PrintFooterText;  // "kolvaPascal compiler for PIC by Quillmark"

// The header and footer of a printout: with `enabled`, header line 3 holds
// `left` (left-aligned) and `right` (right-aligned) between empty lines 1, 2
// and 4, and footer line 2 the page number over the page count (centred)
// and the program's line (right) between empty lines 1 and 3; without it,
// no header and no footer.
void SetHeaderFooter(TEditorPrinter &printer, bool enabled, const std::string &left, const std::string &right);

class TPageSetupDlg : public QDialog {
  Q_OBJECT
public:
  explicit TPageSetupDlg(bool colorPrint, QWidget *parent = nullptr);

  QCheckBox *cbHeaderFooter = nullptr;  // "Print Header and Footer"
  QCheckBox *cbLineNumbers = nullptr;   // "Print line numbers"
  QCheckBox *cbColor = nullptr;         // "Print in &color"
  QLineEdit *edLeft = nullptr;          // "Left:"
  QLineEdit *edRight = nullptr;         // "Right:"
  // Shows the dialog modally; QDialog::Accepted for OK.
  std::function<int()> Execute;

  // OK keeps the choices; Cancel, Esc and the close button put the boxes
  // and texts back as they were when the dialog was shown.
  void done(int result) override;

protected:
  void showEvent(QShowEvent *event) override;

private:
  struct TChoices {
    bool HeaderFooter = true, LineNumbers = true, Color = true;
    QString Left, Right;
  };
  TChoices FShown;
};

class TfrmPrintPreview : public QDialog {
  Q_OBJECT
public:
  TfrmPrintPreview(TPageSetupDlg &pageSetup, TPresenter &presenter, QWidget *parent = nullptr);

  TEditorPrinter Printer;
  QPrintPreviewWidget *PrintPreview = nullptr;
  QToolBar *ToolBar = nullptr;

  // The print dialog on the printer (pages 1 to 500; all, page numbers or
  // selection); true for OK.
  std::function<bool(QPrinter &)> ExecPrintDialog;
  // The platform's printer setup on the printer.
  std::function<void(QPrinter &)> ExecPrinterSetup;
  // Shows the preview modally.
  std::function<int()> Execute;

  // The zoom in percent.
  int Scale() const;
  void SetScale(int percent);
  int CurrentPage() const;
  int PageCount() const;

  void FirstBtnClick();
  void BackBtnClick();
  void NextBtnClick();
  void LastBtnClick();
  void ZoomOutBtnClick();
  void ZoomInBtnClick();
  void ToolbarButton971Click();  // Print
  void ToolbarButton972Click();  // printer setup
  void ToolbarButton973Click();  // page setup
  void CloseBtnClick();
  // Lays the pages out anew.
  void Refresh();

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;
  void showEvent(QShowEvent *event) override;

private:
  QAction *AddButton(const char *name, const QIcon &icon, const char *hint, void (TfrmPrintPreview::*click)());
  TPageSetupDlg &FPageSetup;
  TPresenter &FPresenter;
};

// The zoom after "Zoom out" and "Zoom in": out never below 10, in by 50
// without a limit.
int ZoomedOut(int percent);
int ZoomedIn(int percent);

// The start-up windows "PageSetupDlg" and "frmPrintPreview" (which also
// gives "&Print..." its handler).
QWidget *CreatePageSetup(TfrmMain &main);
QWidget *CreatePrintPreview(TfrmMain &main);
