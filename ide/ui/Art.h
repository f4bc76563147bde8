// kolvaIDE's pictures, painted rather than stored: the action pictures of
// menus and tool bars (one set for all actions, sharp at every size), the
// program icon and the splash picture. data/icons holds the program icon as
// PNG files for the desktop; kolva-ide-art writes them from PaintProgramIcon.
#pragma once
#include <QIcon>
#include <QPixmap>
#include <string>

class QPainter;
class QRectF;

// The picture of an action; a null icon for actions without one.
QIcon ActionIcon(const std::string &actionName);
bool HasActionPicture(const std::string &actionName);
// The program icon in a square.
void PaintProgramIcon(QPainter &p, const QRectF &r);
QIcon ProgramIcon();
// The splash picture, 400 x 268.
QPixmap SplashPicture();
