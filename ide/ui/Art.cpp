/*
 * Draws the program's pictures with painter commands at run time: the action icons, the program
 * icon and the splash picture. Small helpers draw shapes in the units of a 24 x 24 grid, and a map
 * ties action names to functions that combine them. An action icon stores only its name; at each
 * paint the engine scales the painter to the grid, looks the name up and runs the function. The
 * program icon has a 64 x 64 grid of its own and is reused inside the splash picture. The
 * functions that create pixmaps need a running QGuiApplication.
 */
#include "Art.h"

#include <QFont>
#include <QIconEngine>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <functional>
#include <map>

namespace {

// --- drawing helpers on a 24 x 24 grid, scaled to the requested size

const QColor Ink(40, 48, 64);
const QColor Blue(36, 99, 190);
const QColor Green(34, 139, 64);
const QColor Red(200, 40, 40);
const QColor Amber(214, 140, 20);
// Serves as sheet and label fill and also as the light letter colour on blue shapes, such as the
// question mark of actHelp, so it has to stay readable against Blue.
const QColor Paper(252, 252, 248);

// Centres the text in box, which by default is the whole grid; a smaller box is how callers move a
// character off centre.
void Glyph(QPainter &p, const QString &text, const QColor &color, double pointSize, bool bold = false,
           QRectF box = QRectF(0, 0, 24, 24)) {
  QFont f(QStringLiteral("DejaVu Sans"));
  // Despite the parameter's name this is a pixel size, measured in grid units because the painter
  // is already scaled: 20 becomes 40 pixels on a 48 pixel icon. The fraction is dropped, so a
  // value below 1 would give 0, which Qt does not accept as a size.
  f.setPixelSize(int(pointSize));
  f.setBold(bold);
  p.setFont(f);
  p.setPen(color);
  p.drawText(box, Qt::AlignCenter, text);
}

void Page(QPainter &p, QRectF r, const QColor &edge) {
  QPainterPath path;
  // The fold is taken from the width and used in both directions, so the cut runs at 45 degrees.
  // For the 14 wide sheet of actNew it is 4.9, and the cut goes from (14.1, 2.5) to (19, 7.4).
  const double fold = r.width() * 0.35;
  path.moveTo(r.left(), r.top());
  path.lineTo(r.right() - fold, r.top());
  path.lineTo(r.right(), r.top() + fold);
  path.lineTo(r.right(), r.bottom());
  path.lineTo(r.left(), r.bottom());
  path.closeSubpath();
  p.setPen(QPen(edge, 1.4));
  p.setBrush(Paper);
  p.drawPath(path);
  // The two lines of the turned-down corner lie inside the outline, so they must follow drawPath,
  // whose fill would cover them.
  p.drawLine(QPointF(r.right() - fold, r.top()), QPointF(r.right() - fold, r.top() + fold));
  p.drawLine(QPointF(r.right() - fold, r.top() + fold), QPointF(r.right(), r.top() + fold));
}

// The tab and slope use fixed offsets of 2 and 5 units from the top, so r must be clearly taller
// than 5. With actFileOpen's rectangle the tab starts at y 6 and the body at y 9, which matters
// when placing a letter on it.
void Folder(QPainter &p, QRectF r, const QColor &fill) {
  QPainterPath path;
  path.moveTo(r.left(), r.top() + 2);
  path.lineTo(r.left() + r.width() * 0.4, r.top() + 2);
  path.lineTo(r.left() + r.width() * 0.5, r.top() + 5);
  path.lineTo(r.right(), r.top() + 5);
  path.lineTo(r.right(), r.bottom());
  path.lineTo(r.left(), r.bottom());
  path.closeSubpath();
  p.setPen(QPen(fill.darker(150), 1.2));
  p.setBrush(fill);
  p.drawPath(path);
}

void Floppy(QPainter &p, QRectF r, const QColor &fill) {
  p.setPen(QPen(fill.darker(160), 1.2));
  p.setBrush(fill);
  p.drawRoundedRect(r, 1.5, 1.5);
  p.setBrush(Paper);
  // Switches the outline off after the body is drawn, so that the two inner panels are plain areas
  // without a dark edge.
  p.setPen(Qt::NoPen);
  p.drawRect(QRectF(r.left() + r.width() * 0.2, r.top() + 1.5, r.width() * 0.6, r.height() * 0.38));
  p.setBrush(fill.lighter(160));
  p.drawRect(QRectF(r.left() + r.width() * 0.25, r.bottom() - r.height() * 0.38, r.width() * 0.5,
                    r.height() * 0.34));
}

// The length s is half an arm. Centre 17 with s 3.5 covers 13.5 to 20.5, and the round pen adds
// 1.1 on each side, which still fits the grid of 24.
void Cross(QPainter &p, QPointF c, double s, const QColor &color) {
  p.setPen(QPen(color, 2.2, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(c + QPointF(-s, -s), c + QPointF(s, s));
  p.drawLine(c + QPointF(-s, s), c + QPointF(s, -s));
}

void Plus(QPainter &p, QPointF c, double s, const QColor &color) {
  p.setPen(QPen(color, 2.4, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(c + QPointF(-s, 0), c + QPointF(s, 0));
  p.drawLine(c + QPointF(0, -s), c + QPointF(0, s));
}

// The pins stick out of body by 18 percent of its width on both sides, so the caller must leave
// room: a body from x 7 to 17 paints from 5.2 to 18.8.
void Chip(QPainter &p, QRectF body, int pinsPerSide, const QColor &bodyColor = QColor(30, 30, 34)) {
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(170, 175, 185));
  const double step = body.height() / pinsPerSide;
  const double pin = body.width() * 0.18;
  for (int i = 0; i < pinsPerSide; ++i) {
    // Each pin takes 0.4 of its step with 0.3 free above and below, which spaces the pins evenly
    // along the body.
    const double y = body.top() + step * (i + 0.3);
    p.drawRect(QRectF(body.left() - pin, y, pin, step * 0.4));
    p.drawRect(QRectF(body.right(), y, pin, step * 0.4));
  }
  p.setBrush(bodyColor);
  p.drawRoundedRect(body, 1.2, 1.2);
  p.setBrush(QColor(90, 90, 96));
  p.drawEllipse(QPointF(body.center().x(), body.top() + body.width() * 0.18), body.width() * 0.1,
                body.width() * 0.1);
}

void Arrow(QPainter &p, QPointF from, QPointF to, const QColor &color) {
  p.setPen(QPen(color, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawLine(from, to);
  // The line is reversed to start at the tip. setLength and setAngle keep the start point fixed,
  // so both barbs stay attached there and only their far ends move. For a downward arrow the
  // reversed line has angle 90, and the barbs lie at 125 and 55 degrees. The two points must
  // differ, or there is no direction to work from.
  QLineF l(to, from);
  QLineF a = l, b = l;
  a.setLength(5);
  b.setLength(5);
  a.setAngle(l.angle() + 35);
  b.setAngle(l.angle() - 35);
  p.drawLine(a);
  p.drawLine(b);
}

// Leaves the pen switched off and the brush filled, as the helpers do not restore the painter.
// Code that draws a line after it must set a pen again.
void Dot(QPainter &p, QPointF c, double r, const QColor &color) {
  p.setPen(Qt::NoPen);
  p.setBrush(color);
  p.drawEllipse(c, r, r);
}

void StepArc(QPainter &p, const QColor &color) {
  p.setPen(QPen(color, 2.2, Qt::SolidLine, Qt::RoundCap));
  // Needed because drawPath also fills an open path; a brush left by an earlier shape would fill
  // the area under the arc.
  p.setBrush(Qt::NoBrush);
  QPainterPath arc;
  arc.moveTo(4, 14);
  arc.cubicTo(5, 3, 19, 3, 20, 13);
  p.drawPath(arc);
  Arrow(p, QPointF(20.5, 9), QPointF(20, 14), color);
}

void Lines(QPainter &p, QRectF r, int n, const QColor &color) {
  p.setPen(QPen(color, 1.4));
  for (int i = 0; i < n; ++i) {
    // Puts each line in the middle of its band: 4 lines in a height of 12 from y 6 lie at 7.5,
    // 10.5, 13.5 and 16.5.
    const double y = r.top() + (i + 0.5) * r.height() / n;
    p.drawLine(QPointF(r.left(), y), QPointF(r.right(), y));
  }
}

using TPainter = std::function<void(QPainter &)>;

// The map is built at the first call and kept until the program ends, so the returned reference
// and iterators into it stay valid. The keys must match the Name column of the action table letter
// for letter; a renamed action silently loses its picture. The actTool names are absent because
// they are painted by number.
const std::map<std::string, TPainter> &Pictures() {
  static const std::map<std::string, TPainter> pictures = {
      {"actNew", [](QPainter &p) { Page(p, QRectF(5, 2.5, 14, 19), Blue); }},
      {"actFileOpen", [](QPainter &p) { Folder(p, QRectF(2.5, 4, 19, 16), QColor(240, 196, 80)); }},
      {"actSave", [](QPainter &p) { Floppy(p, QRectF(3.5, 3.5, 17, 17), Blue); }},
      {"actSaveAll",
       [](QPainter &p) {
         // Later shapes cover earlier ones, so the paler disk at the back has to be painted first.
         Floppy(p, QRectF(7, 2, 14, 14), Blue.lighter(130));
         Floppy(p, QRectF(3, 8, 14, 14), Blue);
       }},
      {"actCloseAll",
       [](QPainter &p) {
         Page(p, QRectF(4, 2.5, 13, 17), Ink);
         Cross(p, QPointF(17, 17), 3.5, Red);
       }},
      {"actCut", [](QPainter &p) { Glyph(p, QString::fromUtf8("\u2702"), Ink, 20); }},
      {"actCopy",
       [](QPainter &p) {
         Page(p, QRectF(8, 2.5, 12, 15), Ink);
         Page(p, QRectF(4, 7, 12, 15), Blue);
       }},
      {"actPaste",
       [](QPainter &p) {
         p.setPen(QPen(QColor(130, 90, 40), 1.2));
         p.setBrush(QColor(200, 150, 80));
         p.drawRoundedRect(QRectF(4, 4, 16, 18), 2, 2);
         p.setBrush(QColor(160, 160, 170));
         p.drawRoundedRect(QRectF(8.5, 2, 7, 4), 1, 1);
         Page(p, QRectF(8, 9, 10, 11.5), Ink);
       }},
      {"actUndo", [](QPainter &p) { Glyph(p, QString::fromUtf8("\u21B6"), Blue, 20, true); }},
      {"actRedo", [](QPainter &p) { Glyph(p, QString::fromUtf8("\u21B7"), Blue, 20, true); }},
      {"actNewProject",
       [](QPainter &p) {
         Folder(p, QRectF(2.5, 5, 17, 15), QColor(120, 170, 230));
         Plus(p, QPointF(18, 7), 4, Green);
       }},
      {"actOpenProject",
       [](QPainter &p) {
         Folder(p, QRectF(2.5, 4, 19, 16), QColor(120, 170, 230));
         // The box starts at y 8 to centre the letter on the folder's body instead of on the whole
         // picture with its tab.
         Glyph(p, QStringLiteral("P"), Paper, 11, true, QRectF(2.5, 8, 19, 12));
       }},
      {"actSaveProject",
       [](QPainter &p) {
         Floppy(p, QRectF(3.5, 3.5, 17, 17), QColor(60, 120, 200));
         Glyph(p, QStringLiteral("P"), Blue.darker(150), 9, true, QRectF(3.5, 3, 17, 9));
       }},
      {"actEditProject",
       [](QPainter &p) {
         Folder(p, QRectF(2, 6, 16, 14), QColor(120, 170, 230));
         Glyph(p, QString::fromUtf8("\u270E"), Ink, 16, false, QRectF(8, 0, 16, 16));
       }},
      {"actCloseProject",
       [](QPainter &p) {
         Folder(p, QRectF(2, 4, 17, 15), QColor(120, 170, 230));
         Cross(p, QPointF(17.5, 17.5), 3.5, Red);
       }},
      {"actBuild", [](QPainter &p) { Glyph(p, QString::fromUtf8("\u2692"), QColor(120, 80, 30), 20); }},
      {"actViewAssembly",
       [](QPainter &p) {
         Page(p, QRectF(3, 2.5, 18, 19), Ink);
         Glyph(p, QStringLiteral("asm"), Green.darker(120), 8, true, QRectF(3, 8, 18, 10));
       }},
      {"actViewStatistics",
       [](QPainter &p) {
         p.setPen(Qt::NoPen);
         p.setBrush(Blue);
         // The three bars differ in top and height but all end at y 21 (12 + 9, 6 + 15, 9 + 12),
         // where the axis line meets them.
         p.drawRect(QRectF(4, 12, 4, 9));
         p.setBrush(Green);
         p.drawRect(QRectF(10, 6, 4, 15));
         p.setBrush(Amber);
         p.drawRect(QRectF(16, 9, 4, 12));
         p.setPen(QPen(Ink, 1.2));
         p.drawLine(QPointF(2.5, 21.5), QPointF(21.5, 21.5));
       }},
      {"actStartDebugger",
       [](QPainter &p) {
         QPainterPath t;
         t.moveTo(6, 4);
         t.lineTo(20, 12);
         t.lineTo(6, 20);
         t.closeSubpath();
         p.setPen(QPen(Green.darker(130), 1.2));
         p.setBrush(Green);
         p.drawPath(t);
       }},
      {"actPauseDebugger",
       [](QPainter &p) {
         p.setPen(Qt::NoPen);
         p.setBrush(Blue);
         p.drawRoundedRect(QRectF(6, 4, 4.5, 16), 1, 1);
         p.drawRoundedRect(QRectF(13.5, 4, 4.5, 16), 1, 1);
       }},
      {"actStopDebugger",
       [](QPainter &p) {
         p.setPen(Qt::NoPen);
         p.setBrush(Red);
         p.drawRoundedRect(QRectF(5, 5, 14, 14), 2, 2);
       }},
      {"actStepOver",
       [](QPainter &p) {
         StepArc(p, Blue);
         Dot(p, QPointF(12, 18), 2.6, Ink);
       }},
      {"actStepInto",
       [](QPainter &p) {
         Arrow(p, QPointF(12, 2.5), QPointF(12, 14), Blue);
         Dot(p, QPointF(12, 19), 2.6, Ink);
       }},
      {"actStepOut",
       [](QPainter &p) {
         // Same arrow as for actStepInto with its direction turned round; the dot stays at the
         // bottom, so only the arrow tells the two pictures apart.
         Arrow(p, QPointF(12, 15), QPointF(12, 3), Blue);
         Dot(p, QPointF(12, 19.5), 2.6, Ink);
       }},
      {"actRunToCursor",
       [](QPainter &p) {
         Arrow(p, QPointF(3, 12), QPointF(16, 12), Green);
         p.setPen(QPen(Ink, 2));
         p.drawLine(QPointF(20, 5), QPointF(20, 19));
       }},
      {"actJumpToInterrupt", [](QPainter &p) { Glyph(p, QString::fromUtf8("\u26A1"), Amber, 19); }},
      {"actJumpToLowInterrupt", [](QPainter &p) { Glyph(p, QString::fromUtf8("\u26A1"), Amber.lighter(130), 15); }},
      {"actViewWatchValues",
       [](QPainter &p) {
         p.setPen(QPen(Ink, 1.2));
         p.setBrush(Paper);
         p.drawRect(QRectF(3, 3.5, 18, 17));
         Lines(p, QRectF(5.5, 6, 13, 12), 4, Blue);
         p.setPen(QPen(Ink, 1));
         p.drawLine(QPointF(11, 4), QPointF(11, 20));
       }},
      {"actViewClock",
       [](QPainter &p) {
         p.setPen(QPen(Ink, 1.8));
         p.setBrush(Paper);
         p.drawEllipse(QPointF(12, 13.5), 8, 8);
         p.drawLine(QPointF(12, 13.5), QPointF(12, 8));
         p.drawLine(QPointF(12, 13.5), QPointF(16, 15));
         p.setBrush(Ink);
         p.drawRect(QRectF(10.5, 2, 3, 2.5));
       }},
      {"actToggleBreakpoint", [](QPainter &p) { Dot(p, QPointF(12, 12), 7, Red); }},
      {"actClearBreakPoints",
       [](QPainter &p) {
         Dot(p, QPointF(10, 12), 6.5, Red.lighter(140));
         Cross(p, QPointF(17, 17), 3.5, Ink);
       }},
      {"actViewBreakpoints",
       [](QPainter &p) {
         for (int i = 0; i < 3; ++i) {
           Dot(p, QPointF(5.5, 5.5 + i * 6.5), 2.4, Red);
           // Has to be set in each pass, because Dot has just switched the pen off and the line
           // would not show.
           p.setPen(QPen(Ink, 1.6));
           p.drawLine(QPointF(10, 5.5 + i * 6.5), QPointF(21, 5.5 + i * 6.5));
         }
       }},
      {"actOptions", [](QPainter &p) { Glyph(p, QString::fromUtf8("\u2699"), QColor(90, 96, 110), 21); }},
      {"actHelp",
       [](QPainter &p) {
         Dot(p, QPointF(12, 12), 9.5, Blue);
         Glyph(p, QStringLiteral("?"), Paper, 15, true);
       }},
      {"actComment", [](QPainter &p) { Glyph(p, QStringLiteral("//"), Green, 14, true); }},
      {"actUncomment",
       [](QPainter &p) {
         Glyph(p, QStringLiteral("//"), QColor(150, 150, 150), 14, true);
         Cross(p, QPointF(17, 17), 3, Red);
       }},
      {"actIdent", [](QPainter &p) { Glyph(p, QString::fromUtf8("\u21E5"), Blue, 18, true); }},
      {"actOutdent", [](QPainter &p) { Glyph(p, QString::fromUtf8("\u21E4"), Blue, 18, true); }},
      {"actSelectDelimiter",
       [](QPainter &p) {
         // The highlight goes down before the brackets, which would otherwise be hidden under it.
         p.setPen(Qt::NoPen);
         p.setBrush(QColor(170, 200, 240));
         p.drawRect(QRectF(7, 6, 10, 12));
         Glyph(p, QStringLiteral("( )"), Ink, 15, true);
       }},
      {"actGotoDelimiter",
       [](QPainter &p) {
         Glyph(p, QStringLiteral("("), Ink, 15, true, QRectF(0, 0, 10, 24));
         Glyph(p, QStringLiteral(")"), Red, 15, true, QRectF(14, 0, 10, 24));
         Arrow(p, QPointF(7, 12), QPointF(16, 12), Blue);
       }},
      {"actTerminal",
       [](QPainter &p) {
         p.setPen(QPen(Ink, 1.2));
         p.setBrush(QColor(30, 34, 40));
         p.drawRoundedRect(QRectF(2.5, 4, 19, 16), 2, 2);
         Glyph(p, QStringLiteral(">_"), QColor(120, 230, 120), 10, true, QRectF(2.5, 4, 19, 16));
       }},
      {"actAsciiChart",
       [](QPainter &p) {
         p.setPen(QPen(Ink, 1.2));
         p.setBrush(Paper);
         p.drawRect(QRectF(2.5, 3.5, 19, 17));
         Glyph(p, QStringLiteral("Aa"), Blue, 11, true, QRectF(2.5, 3.5, 19, 17));
       }},
      {"actTervantoProgrammer",
       [](QPainter &p) {
         Chip(p, QRectF(7, 3, 10, 18), 4);
         Arrow(p, QPointF(12, 6), QPointF(12, 15), QColor(250, 210, 60));
       }},
      {"actBuildAndRun",
       [](QPainter &p) {
         Chip(p, QRectF(9, 6, 9, 15), 3);
         Glyph(p, QString::fromUtf8("\u2692"), QColor(120, 80, 30), 12, false, QRectF(0, 0, 13, 13));
       }},
  };
  return pictures;
}

void PaintTool(QPainter &p, int n) {
  p.setPen(QPen(QColor(90, 96, 110), 1.2));
  p.setBrush(QColor(236, 238, 242));
  p.drawRoundedRect(QRectF(2.5, 3.5, 19, 17), 3, 3);
  Glyph(p, QStringLiteral("T%1").arg(n), Ink, 11, true);
}

// Paints an action's picture on demand at any size; greyed when disabled.
class TActionIconEngine : public QIconEngine {
public:
  // Keeps its own copy of the name, since the icon outlives the string it was made from.
  explicit TActionIconEngine(std::string name) : FName(std::move(name)) {}
  void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::TextAntialiasing);
    // The move comes before the scaling, so it counts in the caller's units. With a rectangle at
    // (10, 4) of 48 x 48, grid point (12, 12) lands on (34, 28).
    painter->translate(rect.topLeft());
    // The divisor is a double on purpose: with integers a 16 pixel icon would get scale 0 and
    // vanish. A rectangle that is not square stretches the picture.
    painter->scale(rect.width() / 24.0, rect.height() / 24.0);
    if (mode == QIcon::Disabled) painter->setOpacity(0.35);
    // rfind with position 0 is a prefix test, and the length of 8 guarantees that character 7
    // exists and is the last. "actTool3" thus gives '3' - '0' = 3. The digit's range is not
    // checked here but in HasActionPicture, before an engine is made. A name found in neither
    // place paints nothing.
    if (FName.rfind("actTool", 0) == 0 && FName.size() == 8)
      PaintTool(*painter, FName[7] - '0');
    else if (auto it = Pictures().find(FName); it != Pictures().end())
      it->second(*painter);
    painter->restore();
  }
  QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override {
    QPixmap pm(size);
    // A new pixmap has undefined content, and the pictures leave parts of the grid bare, so the
    // background must be cleared first.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    paint(&p, QRect(QPoint(0, 0), size), mode, state);
    return pm;
  }
  // Qt calls this when a shared icon needs an engine of its own; the new object belongs to the
  // caller.
  QIconEngine *clone() const override { return new TActionIconEngine(FName); }

private:
  std::string FName;
};

}  // namespace

bool HasActionPicture(const std::string &name) {
  // Accepts actTool1 to actTool5 only. actTool6 goes on to the map, is not found there and yields
  // false.
  if (name.rfind("actTool", 0) == 0 && name.size() == 8 && name[7] >= '1' && name[7] <= '5') return true;
  return Pictures().count(name) != 0;
}

// An unknown name gives a null icon, which callers can detect with isNull(), instead of an icon
// that paints blank. The QIcon takes ownership of the engine, so nothing here deletes it.
QIcon ActionIcon(const std::string &name) {
  if (!HasActionPicture(name)) return QIcon();
  return QIcon(new TActionIconEngine(name));
}

void PaintProgramIcon(QPainter &p, const QRectF &r) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.translate(r.topLeft());
  p.scale(r.width() / 64.0, r.height() / 64.0);
  // The gradient is given in grid units after the scaling, so it spans the tile at every size.
  QLinearGradient g(0, 0, 64, 64);
  g.setColorAt(0, QColor(28, 96, 170));
  g.setColorAt(1, QColor(14, 52, 104));
  p.setPen(Qt::NoPen);
  p.setBrush(g);
  p.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);
  Chip(p, QRectF(20, 10, 24, 44), 5, QColor(24, 24, 28));
  QFont f(QStringLiteral("DejaVu Sans"));
  f.setPixelSize(26);
  f.setBold(true);
  p.setFont(f);
  p.setPen(QColor(250, 210, 60));
  p.drawText(QRectF(20, 14, 24, 40), Qt::AlignCenter, QStringLiteral("k"));
  p.restore();
}

QIcon ProgramIcon() {
  QIcon icon;
  // Each size is painted afresh, which keeps edges sharper than shrinking one large picture would.
  for (int size : {16, 24, 32, 48, 64, 128, 256}) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    PaintProgramIcon(p, QRectF(0, 0, size, size));
    // Ends the painting before the pixmap is handed to the icon, as p would otherwise still be
    // active on it.
    p.end();
    icon.addPixmap(pm);
  }
  return icon;
}

QPixmap SplashPicture() {
  QPixmap pm(400, 268);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  QLinearGradient g(0, 0, 400, 268);
  g.setColorAt(0, QColor(16, 40, 80));
  g.setColorAt(1, QColor(20, 100, 130));
  // Covers the full pixmap, so no separate clearing is needed here.
  p.fillRect(pm.rect(), g);

  // A faint circuit of traces behind the chip.
  p.setPen(QPen(QColor(255, 255, 255, 28), 2));
  for (int i = 0; i < 7; ++i) {
    const double y = 40 + i * 26;
    p.drawLine(QPointF(230, y), QPointF(390, y));
    // No brush has been set yet, so these trace ends are hollow rings; setting one earlier would
    // fill them.
    p.drawEllipse(QPointF(390, y), 3, 3);
  }
  // Painted after the traces to hide their middle part, so that they seem to run out from under
  // the chip.
  Chip(p, QRectF(280, 34, 62, 170), 7, QColor(22, 22, 26));
  QFont mark(QStringLiteral("DejaVu Sans"));
  mark.setPixelSize(18);
  mark.setBold(true);
  p.setFont(mark);
  p.setPen(QColor(190, 190, 196));
  p.save();
  // Moves the origin to the text's centre before turning, so the word rotates in place and reads
  // upwards. The save and restore around it keep the later texts level.
  p.translate(318, 120);
  p.rotate(-90);
  p.drawText(QRectF(-70, -12, 140, 24), Qt::AlignCenter, QStringLiteral("PIC"));
  p.restore();

  // Restores the painter's state itself, so the title below is again placed in splash pixels.
  PaintProgramIcon(p, QRectF(24, 28, 56, 56));
  QFont title(QStringLiteral("DejaVu Sans"));
  title.setPixelSize(30);
  title.setBold(true);
  p.setFont(title);
  p.setPen(Qt::white);
  p.drawText(QRectF(24, 96, 260, 40), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("kolvaPascal"));
  QFont sub(QStringLiteral("DejaVu Sans"));
  sub.setPixelSize(15);
  p.setFont(sub);
  p.setPen(QColor(200, 225, 240));
  p.drawText(QRectF(24, 136, 260, 22), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("compiler and IDE for PIC"));
  p.drawText(QRectF(24, 158, 260, 22), Qt::AlignLeft | Qt::AlignVCenter,
             QStringLiteral("microcontrollers"));
  p.setPen(QColor(250, 210, 60));
  p.drawLine(QPointF(24, 190), QPointF(200, 190));
  return pm;
}
