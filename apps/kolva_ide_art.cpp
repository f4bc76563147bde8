// kolva-ide-art FOLDER: writes FOLDER/hicolor/<n>x<n>/apps/kolvaIDE.png for
// the icon sizes of the desktop, from the program icon the IDE paints.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstdio>

#include "ide/ui/Art.h"

// Paints the program icon afresh at each of eight pixel sizes, rather than scaling one picture,
// and saves each as a PNG in its own size folder. The first image that cannot be saved ends the
// run with status 1, and those already written stay.
int main(int argc, char **argv) {
  // Qt reads this variable when the application object is constructed, so it is set first; no
  // display is needed then.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: kolva-ide-art FOLDER\n");
    return 2;
  }
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    const QString dir = QStringLiteral("%1/hicolor/%2x%2/apps").arg(QString::fromLocal8Bit(argv[1])).arg(size);
    QDir().mkpath(dir);
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    PaintProgramIcon(p, QRectF(0, 0, size, size));
    p.end();
    if (!image.save(dir + QStringLiteral("/kolvaIDE.png"))) {
      std::fprintf(stderr, "kolva-ide-art: cannot write %s\n", qPrintable(dir));
      return 1;
    }
  }
  return 0;
}
