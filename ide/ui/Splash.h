// The splash window of the start-up: our picture, 400 x 268, no border, on
// top of the other windows and centred on the screen, with a status line
// ("Initializing...", then "Loading: <unit>..." while the device units are
// scanned). The main window closes it at the first tick of its 2000 ms timer
// after the scan has finished (Tag 1).
#pragma once
#include <QSplashScreen>

class TfrmSplash : public QSplashScreen {
  Q_OBJECT
public:
  TfrmSplash();
  // The status line; repaints at once (without running the event loop, as
  // QSplashScreen::showMessage does).
  void SetLabel(const QString &text);
  QString Label() const { return FLabel; }
  int Tag = 0;  // 1: the scan has finished

protected:
  void drawContents(QPainter *painter) override;

private:
  QString FLabel;
};
