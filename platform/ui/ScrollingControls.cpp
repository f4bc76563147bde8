#include "ScrollingControls.h"

#include <QFrame>
#include <QLayout>
#include <QScrollArea>
#include <QString>
#include <QVBoxLayout>
#include <QVariant>
#include <QWidget>

namespace {
// The window's property that holds its scroll area.
const char *const ScrollProperty = "kolvaScrollControls";
}  // namespace

QScrollArea *ScrollControls(QWidget &window) { return ScrollControls(window, QString()); }

QScrollArea *ScrollControls(QWidget &window, const QString &name) {
  if (auto *done = qobject_cast<QScrollArea *>(window.property(ScrollProperty).value<QObject *>())) {
    if (!name.isEmpty()) done->setObjectName(name);
    return done;
  }
  QLayout *layout = window.layout();
  auto *scroll = new QScrollArea(&window);
  if (!name.isEmpty()) scroll->setObjectName(name);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  // No stop of its own in the Tab order.
  scroll->setFocusPolicy(Qt::NoFocus);
  auto *controls = new QWidget(scroll);
  controls->setObjectName(QStringLiteral("ScrolledControls"));
  // The layout takes its widgets along; their order in the window's Tab
  // chain stays, the window being the same.
  if (layout) controls->setLayout(layout);
  scroll->setWidget(controls);
  auto *outer = new QVBoxLayout(&window);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  outer->addWidget(scroll);
  window.setProperty(ScrollProperty, QVariant::fromValue<QObject *>(scroll));
  return scroll;
}

QWidget *ScrolledControls(const QWidget &window) {
  auto *scroll = qobject_cast<QScrollArea *>(window.property(ScrollProperty).value<QObject *>());
  return scroll ? scroll->widget() : nullptr;
}
