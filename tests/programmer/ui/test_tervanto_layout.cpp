// What a user sees of TERVANTO's main window at its default size, offscreen
// on the simulated programmer: every closed configuration combo box shows
// its whole chosen text on every device form, the labels along a form's top
// stay in place while the status and address texts change, the progress
// gauge's percentage stands out from the bar and from the empty track, and
// the CODE window names a program memory under 1 K in words. Screenshots
// of five devices' forms go to the build tree.
#include <QAbstractScrollArea>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "TervantoRig.h"
#include "programmer/ui/TervantoDumps.h"
#include "programmer/unDumpViews.h"
#include "TreePaths.h"

namespace {

// A widget's rectangle in the main window's coordinates.
QRect InWindow(const QWidget *w, const QWidget *window) { return QRect(w->mapTo(window, QPoint(0, 0)), w->size()); }

// Why a closed combo box does not show its whole text, or "" when it does:
// the text is wider than the box's text field, or the box is cut by the
// form or one of the boxes holding it (a scroll box's viewport cuts only
// sideways; its contents scroll up and down).
std::string CutReason(const QComboBox *cb, const QWidget *window) {
  QStyleOptionComboBox opt;
  opt.initFrom(cb);
  opt.editable = cb->isEditable();
  opt.frame = cb->hasFrame();
  opt.currentText = cb->currentText();
  const QRect field = cb->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, cb);
  // The style draws the label one pixel inside the field on either side.
  const int need = cb->fontMetrics().horizontalAdvance(cb->currentText()) + 2;
  if (field.width() < need)
    return "text needs " + std::to_string(need) + " px, the field has " + std::to_string(field.width());
  QRect box = InWindow(cb, window);
  for (const QWidget *a = cb->parentWidget(); a; a = a->parentWidget()) {
    const QRect room = InWindow(a, window);
    if (box.left() < room.left() || box.right() > room.right())
      return "cut sideways by " + a->objectName().toStdString() + " (" + a->metaObject()->className() + ")";
    const auto *area = a->parentWidget() ? qobject_cast<const QAbstractScrollArea *>(a->parentWidget()) : nullptr;
    if (area && area->viewport() == a) {
      // Scrolled up and down: what the viewport shows of the box.
      box = QRect(box.left(), std::max(box.top(), room.top()), box.width(),
                  std::min(box.bottom(), room.bottom()) - std::max(box.top(), room.top()) + 1);
      if (box.height() <= 0) return "";
    } else if (box.top() < room.top() || box.bottom() > room.bottom()) {
      return "cut at the top or bottom by " + a->objectName().toStdString();
    }
    if (a == window) break;
  }
  return "";
}

// Every visible combo box of the current form that does not show its text.
std::vector<std::string> CutCombos(TTervantoRig &rig) {
  std::vector<std::string> cut;
  TDeviceFormWidget *form = rig.W->CurrentFormWidget();
  for (QComboBox *cb : form->findChildren<QComboBox *>()) {
    if (!cb->isVisibleTo(rig.W.get())) continue;
    const std::string why = CutReason(cb, rig.W.get());
    if (!why.empty())
      cut.push_back(cb->objectName().toStdString() + " \"" + cb->currentText().toStdString() + "\": " + why);
  }
  return cut;
}

void SaveScreenshot(TTervantoRig &rig, const std::string &file) {
  rig.Pump();
  const QString dir = QString::fromStdString(TreeBinaryDir() + "/screenshots");
  QDir().mkpath(dir);
  EXPECT_TRUE(rig.W->grab().save(dir + "/" + QString::fromStdString(file)));
}

// The labels along a form's top (titles and values): the form window's own
// labels; every other label sits in a group box.
std::map<QLabel *, QRect> TopLabels(TDeviceFormWidget *form) {
  std::map<QLabel *, QRect> labels;
  for (QLabel *l : form->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly)) labels[l] = l->geometry();
  return labels;
}

// WCAG contrast ratio of two colours (1 to 21).
double Contrast(QColor a, QColor b) {
  const auto luminance = [](QColor c) {
    const auto lin = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
  };
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace

// Every device of the list, every combo box of its form and every item a
// user may choose in it: picked through the box as the user picks it (a box
// the form keeps disabled shows its items all the same, since another choice
// may enable it), the closed box shows the whole text at the window's
// default size.
TEST(TervantoLayout, EveryClosedComboShowsItsWholeChoice) {
  TTervantoRig rig;
  rig.W->show();
  const QSize size = rig.W->size();
  int devices = 0, choices = 0;
  for (const std::string &name : TervantoDeviceNames()) {
    SCOPED_TRACE(name);
    rig.Select(name);
    ASSERT_NE(rig.W->CurrentFormWidget(), nullptr);
    ++devices;
    rig.Pump();
    std::set<std::string> failures;
    for (QComboBox *cb : rig.W->CurrentFormWidget()->findChildren<QComboBox *>()) {
      const std::string control = cb->objectName().toStdString();
      const int chosen = cb->currentIndex();
      for (int i = 0; i < cb->count(); ++i) {
        if (rig.W->CurrentForm()->Controls.EffectivelyEnabled(control)) {
          cb->setCurrentIndex(i);
          emit cb->activated(i);
        } else {
          cb->setCurrentIndex(i);
        }
        rig.Pump();
        ++choices;
        for (const std::string &c : CutCombos(rig)) failures.insert(c);
      }
      // Back to the form's own choice, so the next box starts from it.
      if (rig.W->CurrentForm()->Controls.EffectivelyEnabled(control)) {
        cb->setCurrentIndex(chosen);
        emit cb->activated(chosen);
      } else {
        cb->setCurrentIndex(chosen);
      }
    }
    for (const std::string &f : failures) ADD_FAILURE() << f;
    EXPECT_EQ(rig.W->size(), size);
  }
  EXPECT_EQ(devices, int(TervantoDeviceNames().size()));
  EXPECT_GT(choices, 2000);
}

// The main window at its default size with the forms a user meets most:
// two 14-bit forms with long oscillator and reset texts, a 12-bit form with
// calibration words, and one form of each PIC18 template.
TEST(TervantoLayout, ScreenshotsOfFiveForms) {
  TTervantoRig rig;
  rig.W->show();
  for (const char *name : {"PIC16F628A", "PIC16F946", "PIC10F206", "PIC18F452", "PIC18F4550"}) {
    SCOPED_TRACE(name);
    rig.Select(name);
    EXPECT_TRUE(CutCombos(rig).empty());
    SaveScreenshot(rig, std::string("layout_") + (name + 3) + ".png");
  }
}

// The texts that the status, address, type and revision labels take during
// every operation of a form (and the OSCCAL read of a 12-bit form), put back
// one after the other: no label along the top moves, and the status,
// address and type show their whole texts.
TEST(TervantoLayout, TopLabelsStayWhileOperationsChangeTheirTexts) {
  TTervantoRig rig;
  rig.W->show();
  for (const char *name : {"PIC16F628A", "PIC16F946", "PIC16F77", "PIC16F84", "PIC10F206", "PIC18F452", "PIC18F4550",
                           "PIC18F8722"}) {
    SCOPED_TRACE(name);
    rig.Select(name);
    rig.Pump();
    TDeviceFormWidget *form = rig.W->CurrentFormWidget();
    TFormControls &controls = rig.W->CurrentForm()->Controls;
    const std::set<std::string> watched = {"Label_DevStatus", "Label_Addr", "Label_DevType", "Label_DevRev"};
    std::vector<std::pair<std::string, std::string>> texts = {{"Label_DevType", "Other !"},
                                                              {"Label_Addr", "3FFFFEh"}};
    auto shown = controls.OnChanged;
    controls.OnChanged = [&texts, &watched, shown](const TControl &c) {
      if (shown) shown(c);
      if (watched.count(c.Name)) texts.emplace_back(c.Name, c.Text);
    };
    rig.W->CurrentForm()->RandomizeBuffer();
    for (TDeviceOp op : {TDeviceOp::Write, TDeviceOp::Read, TDeviceOp::Verify, TDeviceOp::Erase, TDeviceOp::Blank})
      rig.W->RunOperation(op);
    if (form->OnReadOscCal) form->OnReadOscCal();
    controls.OnChanged = shown;
    rig.Pump();
    const std::map<QLabel *, QRect> before = TopLabels(form);
    QLabel *status = static_cast<QLabel *>(form->ControlWidget("Label_DevStatus"));
    ASSERT_GT(texts.size(), 20u);
    std::set<std::string> statuses, faults;
    for (const auto &[control, text] : texts) {
      if (controls.Find(control) == nullptr) continue;
      controls.SetText(control, text);
      rig.Pump();
      auto *label = static_cast<QLabel *>(form->ControlWidget(control));
      if (label->contentsRect().width() < label->fontMetrics().horizontalAdvance(label->text()))
        faults.insert(control + " \"" + text + "\" is cut");
      for (const auto &[l, r] : TopLabels(form))
        if (l != status && l->geometry() != before.at(l))
          faults.insert(l->objectName().toStdString() + " \"" + l->text().toStdString() + "\" moves as " + control +
                        " becomes \"" + text + "\"");
      if (control == "Label_DevStatus") statuses.insert(text);
    }
    for (const std::string &f : faults) ADD_FAILURE() << f;
    EXPECT_TRUE(statuses.count("Programming Configuration Bits") || statuses.count("Programming CONFIGURATION Bits"));
    EXPECT_EQ(status->geometry().topLeft(), before.at(status).topLeft());
  }
}

// The percentage drawn over the gauge (pixels that differ from the gauge
// drawn without its text) stands out from what is under it, the dark bar
// or the empty track, at every stage of an operation.
TEST(TervantoLayout, ProgressPercentageStandsOutFromBarAndTrack) {
  TTervantoRig rig;
  rig.W->show();
  rig.Select("PIC16F877A");
  QProgressBar *gauge = rig.W->Gauge;
  ASSERT_TRUE(gauge->isVisible());
  for (int percent : {0, 10, 50, 90, 100}) {
    SCOPED_TRACE(percent);
    rig.W->State.Gauge.MaxValue = 100;
    rig.W->State.Gauge.Progress = percent;
    ASSERT_TRUE(ProcessEventsUntil([&] { return gauge->value() == percent; }, 5000));
    const QImage text = gauge->grab().toImage();
    gauge->setTextVisible(false);
    const QImage plain = gauge->grab().toImage();
    gauge->setTextVisible(true);
    ASSERT_EQ(text.size(), plain.size());
    // The best contrast of the text's pixels over each colour under them.
    std::map<QRgb, std::pair<int, double>> over;
    for (int y = 0; y < text.height(); ++y)
      for (int x = 0; x < text.width(); ++x)
        if (text.pixel(x, y) != plain.pixel(x, y)) {
          auto &[pixels, best] = over[plain.pixel(x, y)];
          ++pixels;
          best = std::max(best, Contrast(QColor(text.pixel(x, y)), QColor(plain.pixel(x, y))));
        }
    int pixels = 0;
    for (const auto &[under, result] : over) {
      pixels += result.first;
      if (result.first >= 10) {
        EXPECT_GE(result.second, 4.5) << "the text over " << QColor(under).name().toStdString() << " ("
                                      << result.first << " pixels) is hard to read";
      }
    }
    EXPECT_GT(pixels, 30) << "no percentage drawn";
    if (percent == 50) SaveScreenshot(rig, "layout_progress_50.png");
  }
}

// The CODE window's title gives the program memory in K, or in words when
// it is under 1 K (a 512-word PIC10F206, a 256-word PIC10F200).
TEST(TervantoLayout, CodeWindowNamesSmallMemoriesInWords) {
  TTervantoRig rig;
  rig.W->show();
  const std::pair<const char *, const char *> cases[] = {{"PIC10F206", "Program Memory Size: 512 Words"},
                                                         {"PIC10F200", "Program Memory Size: 256 Words"},
                                                         {"PIC12F509", "Program Memory Size: 1K"},
                                                         {"PIC16F877A", "Program Memory Size: 8K"},
                                                         {"PIC18F452", "Program Memory Size: 32K"}};
  for (const auto &[name, title] : cases) {
    SCOPED_TRACE(name);
    rig.Select(name);
    rig.W->SpeedButton_CODE->click();
    rig.Pump();
    ASSERT_TRUE(rig.W->Form_CODE->isVisible());
    EXPECT_EQ(rig.W->Form_CODE->Panel_Size->text().toStdString(), title);
    rig.W->SpeedButton_CODE->click();
  }
}
