/*
 * Shows the active editor page in a print preview and prints it. One printer object, owned by the
 * preview dialog, serves both: the print action and the page setup button write their choices into
 * it, Refresh makes the preview widget ask for a repaint, and the paintRequested handler lets the
 * printer draw the document. The page setup dialog is a separate window whose boxes and texts hold
 * the choices between uses. It has to exist before the preview, which keeps a reference to it.
 */
#include "PrintPreview.h"

#include <QAction>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewWidget>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <cmath>
#include <ctime>

#include "ActionManager.h"
#include "EditorPages.h"
#include "MainWindow.h"
#include "StartupWindows.h"
#include "platform/FileDate.h"
#include "platform/Presenter.h"

const char *const PrintFooterText = "kolvaPascal compiler for PIC by Quillmark";

namespace {

// Both values are in percent.
constexpr int MinScale = 10, ScaleStep = 50;

// The tool bar's pictures, painted: triangles and bars for paging, a
// magnifier for zooming, a printer, a printer with a gear and a page.
enum class TPicture { First, Back, Next, Last, ZoomOut, ZoomIn, Print, PrinterSetup, PageSetup };

QIcon PreviewIcon(TPicture picture) {
  QPixmap pm(24, 24);
  // A new QPixmap has undefined contents, so it is cleared before anything is painted.
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor ink(40, 70, 140);
  p.setPen(QPen(ink, 1.6));
  p.setBrush(ink);
  // The upright side stands at x and the tip lies 8 units to the right or left: triangle(17,
  // false) reaches from 17 back to 9, which leaves room for the bar at 5 to 7.
  auto triangle = [&](double x, bool right) {
    const double tip = right ? x + 8 : x - 8;
    p.drawPolygon(QPolygonF({QPointF(x, 5), QPointF(x, 19), QPointF(tip, 12)}));
  };
  // Leaves a white brush behind, so a caller that fills something afterwards sets its own brush
  // first.
  auto printer = [&] {
    p.setBrush(Qt::white);
    p.drawRect(QRectF(7, 3, 10, 6));
    p.setBrush(QColor(190, 200, 220));
    p.drawRoundedRect(QRectF(3, 9, 18, 8), 2, 2);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(7, 14, 10, 7));
  };
  switch (picture) {
    case TPicture::First: p.drawRect(QRectF(5, 5, 2, 14)); triangle(17, false); break;
    case TPicture::Back: triangle(16, false); break;
    case TPicture::Next: triangle(8, true); break;
    case TPicture::Last: triangle(7, true); p.drawRect(QRectF(17, 5, 2, 14)); break;
    case TPicture::ZoomOut:
    case TPicture::ZoomIn:
      // Without a brush the lens stays see-through; otherwise it would be filled with ink and hide
      // the sign inside it.
      p.setBrush(Qt::NoBrush);
      p.drawEllipse(QRectF(3, 3, 13, 13));
      p.setPen(QPen(ink, 3, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(15, 15), QPointF(21, 21));
      p.setPen(QPen(ink, 1.8));
      p.drawLine(QPointF(6.5, 9.5), QPointF(12.5, 9.5));
      // Both pictures share the horizontal stroke; the vertical one turns the minus into a plus.
      if (picture == TPicture::ZoomIn) p.drawLine(QPointF(9.5, 6.5), QPointF(9.5, 12.5));
      break;
    case TPicture::Print: printer(); break;
    case TPicture::PrinterSetup:
      printer();
      p.setBrush(QColor(240, 196, 80));
      p.drawEllipse(QRectF(14, 13, 9, 9));
      break;
    case TPicture::PageSetup:
      p.setBrush(Qt::white);
      p.drawRect(QRectF(5, 2, 14, 20));
      // Draws three text lines, at y = 7, 11 and 15.
      for (int y = 7; y <= 17; y += 4) p.drawLine(QPointF(8, y), QPointF(16, y));
      break;
  }
  return QIcon(pm);
}

}  // namespace

// 100 gives 50, and 50 gives 10 because 0 is raised to the minimum. Zooming in from there gives
// 60, so the two steps do not always undo each other.
int ZoomedOut(int percent) { return std::max(percent - ScaleStep, MinScale); }
int ZoomedIn(int percent) { return percent + ScaleStep; }

void SetHeaderFooter(TEditorPrinter &printer, bool enabled, const std::string &left, const std::string &right) {
  // Both lists are emptied first, so switching the option off also removes the lines of an earlier
  // call.
  printer.Header.clear();
  printer.Footer.clear();
  if (!enabled) return;
  // Each inner list is one line with its left, centre and right text; an empty list is a blank
  // line that keeps the spacing.
  printer.Header = {{}, {}, {left, "", right}, {}};
  printer.Footer = {{}, {"", "$PAGENUM$/$PAGECOUNT$", PrintFooterText}, {}};
}

// --- TPageSetupDlg

TPageSetupDlg::TPageSetupDlg(bool colorPrint, QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("PageSetupDlg"));
  setWindowTitle(QStringLiteral("Page Setup"));
  auto *layout = new QVBoxLayout(this);
  cbHeaderFooter = new QCheckBox(QStringLiteral("Print Header and Footer"), this);
  cbLineNumbers = new QCheckBox(QStringLiteral("Print line numbers"), this);
  cbColor = new QCheckBox(QStringLiteral("Print in &color"), this);
  // These two boxes start ticked every time the program creates the dialog; only the colour choice
  // is passed in.
  cbHeaderFooter->setChecked(true);
  cbLineNumbers->setChecked(true);
  cbColor->setChecked(colorPrint);
  for (QCheckBox *b : {cbHeaderFooter, cbLineNumbers, cbColor}) layout->addWidget(b);
  auto *group = new QGroupBox(QStringLiteral("Header text"), this);
  auto *form = new QFormLayout(group);
  edLeft = new QLineEdit(group);
  edRight = new QLineEdit(group);
  edLeft->setMinimumWidth(360);
  form->addRow(QStringLiteral("Left:"), edLeft);
  form->addRow(QStringLiteral("Right:"), edRight);
  layout->addWidget(group);
  auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  // QDialog's accept and reject both end in done, which is where a cancelled dialog is put back.
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  Execute = [this] { return exec(); };
}

void TPageSetupDlg::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  // The snapshot is taken at show time, not in the constructor, because the print action writes
  // new header texts into the fields between showings.
  FShown = {cbHeaderFooter->isChecked(), cbLineNumbers->isChecked(), cbColor->isChecked(), edLeft->text(),
            edRight->text()};
}

void TPageSetupDlg::done(int result) {
  // The fields are put back before QDialog::done runs, since that ends the modal loop and emits
  // the result signals; whoever reads the boxes afterwards must find the final values. After OK,
  // the handler that saves the colour choice therefore reads the new one.
  if (result != QDialog::Accepted) {
    cbHeaderFooter->setChecked(FShown.HeaderFooter);
    cbLineNumbers->setChecked(FShown.LineNumbers);
    cbColor->setChecked(FShown.Color);
    edLeft->setText(FShown.Left);
    edRight->setText(FShown.Right);
  }
  QDialog::done(result);
}

// --- TfrmPrintPreview

TfrmPrintPreview::TfrmPrintPreview(TPageSetupDlg &pageSetup, TPresenter &presenter, QWidget *parent)
    : QDialog(parent), FPageSetup(pageSetup), FPresenter(presenter) {
  setObjectName(QStringLiteral("frmPrintPreview"));
  setWindowTitle(QStringLiteral("Print preview"));
  setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  ToolBar = new QToolBar(this);
  ToolBar->setObjectName(QStringLiteral("PreviewToolBar"));
  ToolBar->setIconSize(QSize(24, 24));
  layout->addWidget(ToolBar);
  PrintPreview = new QPrintPreviewWidget(&Printer, this);
  PrintPreview->setObjectName(QStringLiteral("PrintPreview"));
  PrintPreview->setViewMode(QPrintPreviewWidget::SinglePageView);
  layout->addWidget(PrintPreview, 1);
  // The widget passes in the printer to paint on, and the painter lives only for this call. The
  // document and its options come from the member Printer, so changes to it show up only after the
  // next repaint.
  connect(PrintPreview, &QPrintPreviewWidget::paintRequested, this, [this](QPrinter *printer) {
    QPainter painter(printer);
    Printer.PrintDocument(painter);
  });

  using P = TPicture;
  AddButton("FirstBtn", PreviewIcon(P::First), "First page", &TfrmPrintPreview::FirstBtnClick);
  AddButton("BackBtn", PreviewIcon(P::Back), "Previous page", &TfrmPrintPreview::BackBtnClick);
  AddButton("NextBtn", PreviewIcon(P::Next), "Next page", &TfrmPrintPreview::NextBtnClick);
  AddButton("LastBtn", PreviewIcon(P::Last), "Last page", &TfrmPrintPreview::LastBtnClick);
  ToolBar->addSeparator();
  AddButton("ZoomOutBtn", PreviewIcon(P::ZoomOut), "Zoom out", &TfrmPrintPreview::ZoomOutBtnClick);
  AddButton("ZoomInBtn", PreviewIcon(P::ZoomIn), "Zoom in", &TfrmPrintPreview::ZoomInBtnClick);
  ToolBar->addSeparator();
  AddButton("ToolbarButton971", PreviewIcon(P::Print), "Print", &TfrmPrintPreview::ToolbarButton971Click);
  AddButton("ToolbarButton972", PreviewIcon(P::PrinterSetup), "printer setup",
            &TfrmPrintPreview::ToolbarButton972Click);
  AddButton("ToolbarButton973", PreviewIcon(P::PageSetup), "page setup", &TfrmPrintPreview::ToolbarButton973Click);
  ToolBar->addSeparator();
  QAction *close = ToolBar->addAction(QStringLiteral("Close"), this, &TfrmPrintPreview::CloseBtnClick);
  close->setObjectName(QStringLiteral("CloseBtn"));
  close->setToolTip(QStringLiteral("Close"));

  // The wheel pages through the printout wherever the mouse is.
  for (QWidget *w : PrintPreview->findChildren<QWidget *>()) w->installEventFilter(this);
  PrintPreview->installEventFilter(this);
  ToolBar->installEventFilter(this);

  ExecPrintDialog = [this](QPrinter &printer) {
    QPrintDialog dialog(&printer, this);
    dialog.setMinMax(1, 500);
    // Selection and page range have to be switched on for the user to pick them;
    // ToolbarButton971Click handles both answers.
    dialog.setOption(QAbstractPrintDialog::PrintSelection, true);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
    return dialog.exec() == QDialog::Accepted;
  };
  ExecPrinterSetup = [this](QPrinter &printer) {
    QPageSetupDialog dialog(&printer, this);
    dialog.exec();
  };
  // Kept as a replaceable member like the two above, so the print action can run without a real
  // modal window.
  Execute = [this] { return exec(); };
  resize(900, 700);
}

// The hint serves as both the action's text and its tool tip. The click handler is a member
// pointer, so each button needs only one line in the constructor.
QAction *TfrmPrintPreview::AddButton(const char *name, const QIcon &icon, const char *hint,
                                     void (TfrmPrintPreview::*click)()) {
  QAction *a = ToolBar->addAction(icon, QString::fromUtf8(hint));
  a->setObjectName(QString::fromUtf8(name));
  a->setToolTip(QString::fromUtf8(hint));
  connect(a, &QAction::triggered, this, click);
  return a;
}

void TfrmPrintPreview::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  // Applied at each showing, so the size set in the constructor matters only once the user leaves
  // the maximized state.
  setWindowState(windowState() | Qt::WindowMaximized);
}

// Rounds instead of cutting off: 0.29 * 100 is slightly below 29 in floating point and would
// otherwise come back as 28.
int TfrmPrintPreview::Scale() const { return int(std::lround(PrintPreview->zoomFactor() * 100)); }
void TfrmPrintPreview::SetScale(int percent) { PrintPreview->setZoomFactor(percent / 100.0); }
int TfrmPrintPreview::CurrentPage() const { return PrintPreview->currentPage(); }
int TfrmPrintPreview::PageCount() const { return PrintPreview->pageCount(); }

void TfrmPrintPreview::FirstBtnClick() { PrintPreview->setCurrentPage(1); }
// Pages count from 1. Paging back on page 1 stays there, just as paging forward on page 12 of 12
// gives min(12, 13) = 12.
void TfrmPrintPreview::BackBtnClick() { PrintPreview->setCurrentPage(std::max(1, CurrentPage() - 1)); }
void TfrmPrintPreview::NextBtnClick() { PrintPreview->setCurrentPage(std::min(PageCount(), CurrentPage() + 1)); }
void TfrmPrintPreview::LastBtnClick() { PrintPreview->setCurrentPage(PageCount()); }
void TfrmPrintPreview::ZoomOutBtnClick() { SetScale(ZoomedOut(Scale())); }
void TfrmPrintPreview::ZoomInBtnClick() { SetScale(ZoomedIn(Scale())); }
void TfrmPrintPreview::CloseBtnClick() { close(); }
void TfrmPrintPreview::Refresh() { PrintPreview->updatePreview(); }

void TfrmPrintPreview::ToolbarButton971Click() {
  // Cancelling leaves before any of the print choices below are touched.
  if (!ExecPrintDialog(Printer)) return;
  // Cleared on each run, or a selection printed earlier would still limit this one.
  Printer.SelectedOnly = false;
  switch (Printer.QPrinter::printRange()) {
    case QPrinter::Selection:
      Printer.SelectedOnly = true;
      // For QPrinter, 0 and 0 mean that no page range is set, which drops numbers left in the
      // dialog.
      Printer.setFromTo(0, 0);
      break;
    case QPrinter::PageRange:
      // The page numbers chosen in the dialog are already in the printer and are kept.
      break;
    default:
      Printer.setFromTo(0, 0);
  }
  // The result is held back so that the page range is reset on failure too, before the message box
  // opens.
  const bool printed = Printer.Print();
  // The preview shows every page again.
  Printer.setPrintRange(QPrinter::AllPages);
  Printer.setFromTo(0, 0);
  if (!printed) FPresenter.MessageDlg("The printer could not be opened.", TMsgKind::Error, mbOK);
}

void TfrmPrintPreview::ToolbarButton972Click() {
  ExecPrinterSetup(Printer);
  // The setup callback returns nothing, so the pages are laid out again even if the user changed
  // nothing.
  Refresh();
}

void TfrmPrintPreview::ToolbarButton973Click() {
  TPageSetupDlg &d = FPageSetup;
  // On Cancel the dialog has already put its fields back, and the printer keeps its present
  // settings.
  if (d.Execute() != QDialog::Accepted) return;
  Printer.Colors = d.cbColor->isChecked();
  Printer.LineNumbers = d.cbLineNumbers->isChecked();
  SetHeaderFooter(Printer, d.cbHeaderFooter->isChecked(), d.edLeft->text().toStdString(),
                  d.edRight->text().toStdString());
  Refresh();
}

bool TfrmPrintPreview::eventFilter(QObject *watched, QEvent *event) {
  if (event->type() == QEvent::Wheel) {
    // A negative delta pages forward and a positive one back, one page per event however large the
    // delta is. A purely horizontal movement has 0 here and turns no page.
    const int dy = static_cast<QWheelEvent *>(event)->angleDelta().y();
    if (dy < 0) NextBtnClick();
    if (dy > 0) BackBtnClick();
    // Every wheel event is swallowed, so the preview widget does not scroll or zoom as well.
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

// --- start-up and "&Print..."

namespace {

// The handler captures all three objects by reference, so they must outlive the action.
void AttachPrintAction(TfrmMain &main, TfrmPrintPreview &preview, TPageSetupDlg &setup) {
  main.Actions().Attach("actPrint", [&main, &preview, &setup] {
    TfrmCodeEditor *page = main.Pages().ActiveEditor();
    // The enabling test asks for the editor control while the handler needs the editor itself, so
    // it checks again.
    if (!page) return;
    TEditorPrinter &p = preview.Printer;
    p.SetEditor(page);
    // Path and time are filled in anew on each print, replacing header texts typed earlier, while
    // the three boxes keep their state. The path is read in the local 8-bit encoding and handed on
    // as UTF-8 by toStdString.
    setup.edLeft->setText(QString::fromLocal8Bit(page->FullPath.c_str()));
    setup.edRight->setText(QString::fromStdString(LocalDateTimeText(std::time(nullptr))));
    // Colour or black, on white paper (a dark scheme's paper is not printed).
    p.Colors = setup.cbColor->isChecked();
    p.LineNumbers = setup.cbLineNumbers->isChecked();
    SetHeaderFooter(p, setup.cbHeaderFooter->isChecked(), setup.edLeft->text().toStdString(),
                    setup.edRight->text().toStdString());
    p.Wrap = true;
    p.Highlight = true;
    // Must come after all the settings above, so the dialog opens with this page and not the one
    // previewed before.
    preview.Refresh();
    preview.Execute();
  }, [&main] { return main.Pages().ActiveEditorControl() != nullptr; });
  // The colour choice is kept in settings.ini.
  QObject::connect(&setup, &QDialog::accepted, &main, [&main, &setup] {
    main.Settings.ColorPrint = setup.cbColor->isChecked();
  });
}

}  // namespace

// The stored colour choice comes back in here, completing the round trip of the accepted handler
// above.
QWidget *CreatePageSetup(TfrmMain &main) { return new TPageSetupDlg(main.Settings.ColorPrint, &main); }

QWidget *CreatePrintPreview(TfrmMain &main) {
  auto *setup = qobject_cast<TPageSetupDlg *>(StartupWindow("PageSetupDlg"));
  // The page setup window has to be created before this one; without it there is no preview, and
  // the print action gets no handler.
  if (!setup) return nullptr;
  auto *preview = new TfrmPrintPreview(*setup, main.Presenter(), &main);
  AttachPrintAction(main, *preview, *setup);
  return preview;
}
