/*
 * An event filter on the application object sees widget events before the widgets do. On Polish it
 * adjusts the focus policy of a value control; on Wheel it holds the event back from one without
 * the focus. Installing also walks the widgets that already exist, since their Polish may be past.
 */
#include "WheelRule.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QPointer>
#include <QScrollBar>

namespace {

// The wheel no longer gives such a control the focus.
void TakeNoFocusFromTheWheel(QWidget *w) {
  if (w->focusPolicy() == Qt::WheelFocus) w->setFocusPolicy(Qt::StrongFocus);
}

bool HoldsFocus(const QWidget *w) {
  // A spin box or an editable combo box has an inner line edit, so a focused descendant counts
  // too.
  const QWidget *focus = QApplication::focusWidget();
  return focus && (focus == w || w->isAncestorOf(focus));
}

class TWheelRule : public QObject {
public:
  using QObject::QObject;

protected:
  bool eventFilter(QObject *o, QEvent *e) override {
    if (e->type() != QEvent::Wheel && e->type() != QEvent::Polish) return false;
    auto *w = qobject_cast<QWidget *>(o);
    if (!w || !WheelChangesValue(w)) return false;
    if (e->type() == QEvent::Polish) {
      TakeNoFocusFromTheWheel(w);
      return false;
    }
    if (HoldsFocus(w)) return false;
    // Not handled here: Qt hands the event on to the widget that holds it.
    e->ignore();
    return true;
  }
};

}  // namespace

bool WheelChangesValue(const QWidget *w) {
  return qobject_cast<const QComboBox *>(w) || qobject_cast<const QAbstractSpinBox *>(w) ||
         (qobject_cast<const QAbstractSlider *>(w) && !qobject_cast<const QScrollBar *>(w));
}

void InstallWheelRule() {
  // QPointer becomes null when the application deletes its child.
  static QPointer<TWheelRule> rule;
  if (rule || !qApp) return;
  rule = new TWheelRule(qApp);
  qApp->installEventFilter(rule);
  for (QWidget *w : QApplication::allWidgets())
    if (WheelChangesValue(w)) TakeNoFocusFromTheWheel(w);
}
