// Printing an editor page: what "&Print..." and the page setup put on the
// paper (read back from PDF with pdftotext), page ranges and the selection,
// the zoom and paging of the preview; and a picture of the preview.
#include <QCheckBox>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QPrintPreviewWidget>
#include <QTest>
#include <QWheelEvent>

#include "MainWindowFixture.h"
#include "ide/ui/ActionManager.h"
#include "ide/ui/EditorPages.h"
#include "ide/ui/PrintPreview.h"

using SB = QsciScintillaBase;

namespace {

// 90 numbered lines: two pages of A4.
std::string LongUnit() {
  std::string s = "program printed;\r\n";
  for (int i = 2; i <= 90; ++i) s += "  x := " + std::to_string(i) + ";  { line " + std::to_string(i) + " }\r\n";
  return s;
}

// pdftotext ends each page with a form feed, so a page is the text before one: "a\fb\f" gives "a"
// and "b". Text after the last form feed is dropped, and text without one gives an empty vector,
// so callers check the size before indexing.
std::vector<std::string> Pages(const std::string &text) {
  std::vector<std::string> pages;
  size_t start = 0;
  for (size_t ff = text.find('\f'); ff != std::string::npos; ff = text.find('\f', start)) {
    pages.push_back(text.substr(start, ff - start));
    start = ff + 1;
  }
  return pages;
}

// Returns the whole line around the first match of `part`, without its newline, or an empty string
// when there is no match. On a last line without a newline, find gives npos and substr clamps the
// huge length to the end of the page.
std::string LineWith(const std::string &page, const std::string &part) {
  const size_t at = page.find(part);
  if (at == std::string::npos) return {};
  const size_t begin = page.rfind('\n', at);
  const size_t b = begin == std::string::npos ? 0 : begin + 1;
  return page.substr(b, page.find('\n', at) - b);
}

}  // namespace

// Each test starts with a 90-line unit open and "actPrint" already triggered once. Tests then
// change the page setup, print to PDF through the replaced dialog hooks and read the result back,
// so no dialog waits for a user.
class PrintPreview : public MainWindowFixture {
protected:
  TfrmPrintPreview *Preview = nullptr;
  TPageSetupDlg *Setup = nullptr;
  TfrmCodeEditor *Page = nullptr;

  void SetUp() override {
    Start();
    Preview = qobject_cast<TfrmPrintPreview *>(StartupWindow("frmPrintPreview"));
    Setup = qobject_cast<TPageSetupDlg *>(StartupWindow("PageSetupDlg"));
    // A failed cast leaves a null pointer; the fatal assertion ends SetUp here, and GoogleTest
    // then doesn't run the test body.
    ASSERT_TRUE(Preview && Setup);
    // Replaced before the trigger below, so that "actPrint" gets this result at once. The file
    // must also be open and active by then, as it is what gets printed.
    Preview->Execute = [] { return 0; };
    Main->Pages().OpenFile(Data.Write("printed.zeul", LongUnit()));
    Page = Main->Pages().ActiveEditor();
    Main->StateChanged();
    Main->Actions().Trigger("actPrint");
  }
  // Confirms the page setup with the boxes as given.
  void PageSetup(bool headerFooter, bool lineNumbers) {
    // The boxes are set first because the replaced Execute changes nothing itself: it only reports
    // OK, and the button click then takes the boxes as they stand.
    Setup->cbHeaderFooter->setChecked(headerFooter);
    Setup->cbLineNumbers->setChecked(lineNumbers);
    Setup->Execute = [] { return int(QDialog::Accepted); };
    Preview->ToolbarButton973Click();
  }
  // Prints through the print dialog's choice into a PDF; its text by page.
  std::vector<std::string> Print(QPrinter::PrintRange range, int from = 0, int to = 0) {
    const std::string pdf = Data.File("out.pdf");
    // Tests that print twice reuse this name. Removing the old PDF makes a print that writes
    // nothing fail in pdftotext instead of passing on the earlier output; a file that doesn't
    // exist yet is no error.
    std::filesystem::remove(pdf);
    Preview->ExecPrintDialog = [&](QPrinter &p) {
      p.setOutputFormat(QPrinter::PdfFormat);
      p.setOutputFileName(QString::fromStdString(pdf));
      p.setPrintRange(range);
      // The default 0, 0 is Qt's way of saying that no page limits are set, so only PageRange
      // callers pass numbers.
      p.setFromTo(from, to);
      return true;
    };
    Preview->ToolbarButton971Click();
    std::string text;
    // EXPECT rather than ASSERT, since a fatal assertion can't be used in a function that returns
    // a value. "-layout" keeps the columns, on which the header and footer position checks depend.
    EXPECT_EQ(RunProgram({"pdftotext", "-layout", pdf, "-"}, &text), 0) << text;
    return Pages(text);
  }
};

// A dark scheme's paper is not printed: in colour the page prints on white
// with the scheme's colours darkened where white would hide them; the ink
// stands out from the paper.
TEST_F(PrintPreview, ADarkSchemePrintsOnWhite) {
  KOLVA_REQUIRE_PROGRAM("pdftoppm");
  ASSERT_TRUE(Page->Highlighter()->LoadSchemeFile(std::string(KOLVA_DATA_DIR) + "/defaults/Nightcoast.col"));
  Setup->cbColor->setChecked(true);
  // SetUp triggered this before the scheme and the colour box changed, so it runs again; the next
  // line checks that the choice arrived in the printer.
  Main->Actions().Trigger("actPrint");
  ASSERT_TRUE(Preview->Printer.Colors);
  const std::string pdf = Data.File("dark.pdf");
  Preview->ExecPrintDialog = [&](QPrinter &p) {
    p.setOutputFormat(QPrinter::PdfFormat);
    p.setOutputFileName(QString::fromStdString(pdf));
    p.setPrintRange(QPrinter::PageRange);
    p.setFromTo(1, 1);
    return true;
  };
  Preview->ToolbarButton971Click();
  std::string out;
  // "-singlefile" adds no page number to the name, so the output is exactly "dark.png". At 40 dpi
  // an A4 page is roughly 331 by 468 pixels, which keeps the pixel loop short.
  ASSERT_EQ(RunProgram({"pdftoppm", "-r", "40", "-png", "-singlefile", pdf, Data.File("dark")}, &out), 0) << out;
  QImage page(QString::fromStdString(Data.File("dark.png")));
  ASSERT_FALSE(page.isNull());
  // The text area: from the top margin down, between the side margins.
  int white = 0, ink = 0, all = 0;
  for (int y = page.height() / 5; y < page.height() * 4 / 5; ++y)
    for (int x = page.width() / 6; x < page.width() * 5 / 6; ++x, ++all) {
      // Lightness runs from 0 to 255. Pixels from 160 to 240, such as blurred glyph edges at this
      // low resolution, count as neither white nor ink but still add to `all`.
      const QColor c = page.pixelColor(x, y);
      if (c.lightness() > 240) ++white;
      else if (c.lightness() < 160) ++ink;
    }
  // For a 331 by 468 image the area is 220 by 281, or 61820 pixels, of which more than 46365 must
  // be white.
  EXPECT_GT(white, all * 3 / 4) << "the paper is not white";
  EXPECT_GT(ink, 0) << "no text stands out from the paper";
  std::filesystem::create_directories(KOLVA_BINARY_DIR "/screenshots");
  page.save(QStringLiteral(KOLVA_BINARY_DIR "/screenshots/print-nightcoast.png"));
}

TEST_F(PrintPreview, HeaderAndFooterLines) {
  KOLVA_REQUIRE_PROGRAM("pdftotext");
  EXPECT_EQ(Setup->edLeft->text().toStdString(), Page->FullPath);
  const std::string right = Setup->edRight->text().toStdString();
  EXPECT_EQ(right.size(), 19u) << right;  // "YYYY-MM-DD hh:mm:ss"
  const std::vector<std::string> pages = Print(QPrinter::AllPages);
  ASSERT_EQ(pages.size(), 2u);
  for (int n = 1; n <= 2; ++n) {
    const std::string &p = pages[size_t(n - 1)];
    // Header line 3: the "Left:" text at the left, the "Right:" text at the right.
    const std::string header = LineWith(p, Page->FullPath);
    ASSERT_FALSE(header.empty()) << p;
    EXPECT_LT(header.find(Page->FullPath), header.find(right)) << header;
    // Trailing spaces are ignored: if the line's last character is in column 79, the text ends at
    // 80 and the 19-character date must start at 61.
    EXPECT_EQ(header.substr(header.find_last_not_of(' ') + 1 - right.size(), right.size()), right) << header;
    // Footer line 2: "n/2" centred, the program's line at the right.
    const std::string footer = LineWith(p, std::to_string(n) + "/2");
    ASSERT_FALSE(footer.empty()) << p;
    const size_t mark = footer.find(std::to_string(n) + "/2"), brand = footer.find(PrintFooterText);
    ASSERT_NE(brand, std::string::npos) << footer;
    EXPECT_EQ(brand + std::string(PrintFooterText).size(), footer.find_last_not_of(' ') + 1) << footer;
    EXPECT_LT(mark, brand);
    // Centred: as far from the text's left edge as the header's right text
    // ends from the centre, give or take the column rounding.
    const size_t left = header.find_first_not_of(' '), end = header.find_last_not_of(' ') + 1;
    // The mark has three characters, so its middle is mark + 1.5. With header text from column 5
    // to 95 the centre is 50, and the mark may start anywhere from column 45 to 52.
    EXPECT_NEAR(double(mark + 1.5), (left + end) / 2.0, 4.0) << footer;
  }
  EXPECT_NE(pages[0].find("program printed;"), std::string::npos);
  EXPECT_NE(pages[1].find("{ line 90 }"), std::string::npos);
}

TEST_F(PrintPreview, LineNumbersOnlyWhenChosen) {
  KOLVA_REQUIRE_PROGRAM("pdftotext");
  // Printed before any page setup, so this also fixes the default: line numbers are on.
  std::vector<std::string> pages = Print(QPrinter::AllPages);
  ASSERT_FALSE(pages.empty());
  const std::string first = LineWith(pages[0], "program printed;");
  EXPECT_EQ(first.substr(first.find_first_not_of(' '), 2), "1 ") << first;
  EXPECT_NE(LineWith(pages[0], "{ line 7 }").find(" 7 "), std::string::npos);
  PageSetup(true, false);
  pages = Print(QPrinter::AllPages);
  ASSERT_FALSE(pages.empty());
  const std::string plain = LineWith(pages[0], "program printed;");
  EXPECT_EQ(plain.substr(plain.find_first_not_of(' '), 7), "program") << plain;
}

TEST_F(PrintPreview, NoHeaderOrFooterWhenUnchecked) {
  KOLVA_REQUIRE_PROGRAM("pdftotext");
  PageSetup(false, true);
  const std::vector<std::string> pages = Print(QPrinter::AllPages);
  ASSERT_FALSE(pages.empty());
  for (const std::string &p : pages) {
    EXPECT_EQ(p.find(PrintFooterText), std::string::npos);
    EXPECT_EQ(p.find(Page->FullPath), std::string::npos);
    // The unit's text has no slash, so a match here would be a leftover page count such as "1/2".
    EXPECT_EQ(p.find("/2"), std::string::npos);
  }
  EXPECT_TRUE(Preview->Printer.Header.empty() && Preview->Printer.Footer.empty());
}

TEST_F(PrintPreview, ASelectionPrintThenWholePagesAgain) {
  KOLVA_REQUIRE_PROGRAM("pdftotext");
  const long from = Page->SynEdit1->SendScintilla(SB::SCI_POSITIONFROMLINE, 9UL);
  const long to = Page->SynEdit1->SendScintilla(SB::SCI_POSITIONFROMLINE, 12UL);
  Page->SynEdit1->SendScintilla(SB::SCI_SETSEL, (unsigned long)from, to);
  std::vector<std::string> pages = Print(QPrinter::Selection);
  ASSERT_EQ(pages.size(), 1u);
  for (int line = 10; line <= 12; ++line)
    EXPECT_NE(pages[0].find("{ line " + std::to_string(line) + " }"), std::string::npos) << pages[0];
  for (int line : {9, 13})
    EXPECT_EQ(pages[0].find("{ line " + std::to_string(line) + " }"), std::string::npos) << pages[0];
  EXPECT_NE(pages[0].find("1/1"), std::string::npos) << "the selection's own page count";
  // The editor still has its selection, yet AllPages must print the whole unit, so the earlier
  // Selection print may leave no limit behind.
  pages = Print(QPrinter::AllPages);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_NE(pages[0].find("program printed;"), std::string::npos);
}

TEST_F(PrintPreview, APageRange) {
  KOLVA_REQUIRE_PROGRAM("pdftotext");
  const std::vector<std::string> pages = Print(QPrinter::PageRange, 2, 2);
  ASSERT_EQ(pages.size(), 1u);
  // A page range keeps the numbering of the whole document, unlike a selection, which is counted
  // as a document of its own.
  EXPECT_NE(pages[0].find("2/2"), std::string::npos);
  EXPECT_EQ(pages[0].find("program printed;"), std::string::npos);
  EXPECT_NE(pages[0].find("{ line 90 }"), std::string::npos);
  // The preview shows every page again afterwards.
  Preview->Refresh();
  EXPECT_EQ(Preview->PageCount(), 2);
}

TEST_F(PrintPreview, ZoomAndPaging) {
  struct TCase {
    int From, Out, In;
  };
  // Steps are 50 wide and zooming out stops at 10: 50 would give 0 and becomes 10, while 10 goes
  // up to 60, not back to 50.
  for (const TCase &c : {TCase{50, 10, 100}, TCase{10, 10, 60}, TCase{60, 10, 110}, TCase{100, 50, 150},
                         TCase{2000, 1950, 2050}}) {
    EXPECT_EQ(ZoomedOut(c.From), c.Out) << c.From;
    EXPECT_EQ(ZoomedIn(c.From), c.In) << c.From;
  }
  Preview->SetScale(50);
  Preview->ZoomOutBtnClick();
  EXPECT_EQ(Preview->Scale(), 10);
  Preview->ZoomOutBtnClick();
  EXPECT_EQ(Preview->Scale(), 10);
  for (int i = 0; i < 30; ++i) Preview->ZoomInBtnClick();
  // Thirty steps of 50 from the floor: 10 + 30 * 50 = 1510.
  EXPECT_EQ(Preview->Scale(), 1510);

  Preview->Refresh();
  ASSERT_EQ(Preview->PageCount(), 2);
  Preview->FirstBtnClick();
  EXPECT_EQ(Preview->CurrentPage(), 1);
  Preview->NextBtnClick();
  // The second click comes on the last page and must leave it there.
  Preview->NextBtnClick();
  EXPECT_EQ(Preview->CurrentPage(), 2);
  Preview->BackBtnClick();
  EXPECT_EQ(Preview->CurrentPage(), 1);
  // The wheel turns the pages wherever it is over the window.
  QWidget *view = Preview->PrintPreview->findChildren<QWidget *>().value(0);
  ASSERT_NE(view, nullptr);
  auto wheel = [&](int dy) {
    // An angle delta of 120 is one wheel notch; negative turns towards the user and means the next
    // page. sendEvent delivers at once, so the page can be checked right after it.
    QWheelEvent e(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, dy), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view, &e);
  };
  wheel(-120);
  EXPECT_EQ(Preview->CurrentPage(), 2);
  wheel(120);
  EXPECT_EQ(Preview->CurrentPage(), 1);
}

TEST_F(PrintPreview, Screenshot) {
  Preview->show();
  Preview->resize(1000, 760);
  Preview->Refresh();
  // Runs the event loop for a moment so that the resized window is laid out and painted before it
  // is grabbed.
  QTest::qWait(100);
  QDir().mkpath(QStringLiteral(KOLVA_BINARY_DIR "/screenshots"));
  EXPECT_TRUE(Preview->grab().save(QStringLiteral(KOLVA_BINARY_DIR "/screenshots/print-preview.png")));
  Setup->show();
  QTest::qWait(20);
  EXPECT_TRUE(Setup->grab().save(QStringLiteral(KOLVA_BINARY_DIR "/screenshots/page-setup.png")));
  Setup->hide();
  Preview->hide();
}

// Page Setup left by Cancel, Esc or its close button keeps nothing: the
// next "&Print..." prints as before, and the dialog shows the boxes as
// they were.
TEST_F(PrintPreview, PageSetupLeftWithoutOkKeepsNothing) {
  // All three boxes have to be checked beforehand, so that clearing them below is a change that
  // leaving the dialog must undo.
  Setup->cbColor->setChecked(true);
  const std::function<void(QDialog &)> ways[] = {
      [](QDialog &d) { d.reject(); },
      [](QDialog &d) { QTest::keyClick(&d, Qt::Key_Escape); },
      [](QDialog &d) { d.close(); },
  };
  for (const auto &leave : ways) {
    // The boxes are cleared while the dialog runs, as a user would do it, so the state to restore
    // is the one from before Execute. Showing the dialog first makes Esc and close act on a
    // visible window, where QDialog turns both into a reject.
    Setup->Execute = [&] {
      Setup->show();
      Setup->cbColor->setChecked(false);
      Setup->cbLineNumbers->setChecked(false);
      Setup->cbHeaderFooter->setChecked(false);
      leave(*Setup);
      return Setup->result();
    };
    Preview->ToolbarButton973Click();
    EXPECT_FALSE(Setup->isVisible());
    EXPECT_TRUE(Setup->cbColor->isChecked());
    EXPECT_TRUE(Setup->cbLineNumbers->isChecked());
    EXPECT_TRUE(Setup->cbHeaderFooter->isChecked());
    // Printing again shows that the discarded choices didn't reach the printer either, beyond the
    // boxes looking right.
    Main->Actions().Trigger("actPrint");
    EXPECT_TRUE(Preview->Printer.Colors);
    EXPECT_TRUE(Preview->Printer.LineNumbers);
    EXPECT_FALSE(Preview->Printer.Header.empty());
  }
  EXPECT_TRUE(Main->Settings.ColorPrint);
}
