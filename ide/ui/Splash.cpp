/*
 * Paints its own status line over the splash picture: SetLabel stores the text and drawContents
 * draws it whenever the window repaints.
 */
#include "Splash.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include "Art.h"

TfrmSplash::TfrmSplash() : QSplashScreen(SplashPicture(), Qt::WindowStaysOnTopHint | Qt::FramelessWindowHint) {
  setObjectName(QStringLiteral("frmSplash"));
  if (QScreen *screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    move(area.center() - QPoint(width() / 2, height() / 2));
  }
  SetLabel(QStringLiteral("Initializing..."));
}

void TfrmSplash::SetLabel(const QString &text) {
  FLabel = text;
  if (isVisible()) QWidget::repaint();  // QSplashScreen::repaint also runs the event loop
}

void TfrmSplash::drawContents(QPainter *painter) {
  painter->setPen(QColor(230, 240, 250));
  // The text sits at the bottom left, 24 pixels in from the side and 18 above the lower edge.
  painter->drawText(rect().adjusted(24, 0, -24, -18), Qt::AlignLeft | Qt::AlignBottom, FLabel);
}
