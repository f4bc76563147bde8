// Helpers of the tool window tests: screenshots and event pumping.
#pragma once
#include <QDir>
#include <QPixmap>
#include <QWidget>

#include "QtTestSupport.h"

inline bool SaveShot(QWidget &w, const QString &name) {
  const QString dir = QStringLiteral(KOLVA_BINARY_DIR "/screenshots");
  QDir().mkpath(dir);
  const QPixmap pm = w.grab();
  return !pm.isNull() && pm.save(dir + "/" + name + ".png");
}

// Lets queued events run for a moment (layouts, posted keys).
inline void Settle(int ms = 30) { ProcessEventsUntil([] { return false; }, ms); }
