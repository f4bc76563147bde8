/*
 * Offers colours as combo box items whose data holds the colour number, with -1 for no colour.
 * SetColor is the one place that changes the stored colour and the shown entry. A user's pick
 * arrives in Activated, which may ask ChooseColor first, then goes through SetColor and is
 * announced with ColorChosen.
 */
#include "ColorCombo.h"

#include <QColorDialog>
#include <QPainter>
#include <QPixmap>

namespace {
struct TNamedColor {
  const char *Name;
  int32_t Rgb;
};
// The standard colours of the class library's colour box.
constexpr TNamedColor NamedColors[] = {
    {"Black", 0x000000}, {"Maroon", 0x800000}, {"Green", 0x008000},   {"Olive", 0x808000},
    {"Navy", 0x000080},  {"Purple", 0x800080}, {"Teal", 0x008080},    {"Gray", 0x808080},
    {"Silver", 0xC0C0C0}, {"Red", 0xFF0000},   {"Lime", 0x00FF00},    {"Yellow", 0xFFFF00},
    {"Blue", 0x0000FF},  {"Fuchsia", 0xFF00FF}, {"Aqua", 0x00FFFF},   {"White", 0xFFFFFF},
};

QIcon Swatch(int32_t rgb) {
  QPixmap pix(16, 12);
  pix.fill(Qt::transparent);
  QPainter p(&pix);
  p.setPen(Qt::black);
  if (rgb >= 0)
    p.setBrush(QColor(QRgb(uint32_t(rgb) | 0xFF000000u)));
  else
    p.setBrush(Qt::NoBrush);
  // The one-pixel outline reaches one past the given size, so 15 by 11 covers the whole 16 by 12
  // pixmap.
  p.drawRect(0, 0, 15, 11);
  if (rgb < 0) p.drawLine(0, 11, 15, 0);
  return QIcon(pix);
}
}  // namespace

TColorCombo::TColorCombo(QWidget *parent) : QComboBox(parent) {
  addItem(Swatch(-1), QStringLiteral("Default"), -1);
  for (const TNamedColor &c : NamedColors) addItem(Swatch(c.Rgb), QString::fromLatin1(c.Name), c.Rgb);
  addItem(QStringLiteral("Custom..."), QVariant());
  ChooseColor = [this](int32_t current) -> std::optional<int32_t> {
    const QColor start = current >= 0 ? QColor(QRgb(uint32_t(current) | 0xFF000000u)) : QColor(Qt::white);
    const QColor c = QColorDialog::getColor(start, this, QStringLiteral("Color"));
    if (!c.isValid()) return std::nullopt;
    return int32_t(c.rgb() & 0xFFFFFF);
  };
  // QComboBox emits activated only for a user's choice, so SetColor never comes back through here.
  connect(this, qOverload<int>(&QComboBox::activated), this, &TColorCombo::Activated);
}

int32_t TColorCombo::Color() const { return FLast; }

void TColorCombo::SetColor(int32_t rgb) {
  if (rgb < -1 || rgb > 0xFFFFFF) rgb = -1;
  FLast = rgb;
  int index = -1;
  for (int i = 0; i < CustomIndex() && index < 0; ++i)
    if (itemData(i).isValid() && itemData(i).toInt() == rgb) index = i;
  if (index < 0) {
    index = CustomIndex();
    // Inserting at CustomIndex() keeps "Custom..." last, which CustomIndex() relies on. 0x123 is
    // padded to "Custom 000123".
    insertItem(index, Swatch(rgb), QStringLiteral("Custom %1").arg(QString::number(rgb, 16).rightJustified(6, '0').toUpper()),
               rgb);
  }
  const QSignalBlocker block(this);
  setCurrentIndex(index);
}

void TColorCombo::Activated(int index) {
  int32_t chosen = FLast;
  if (index == CustomIndex()) {
    const std::optional<int32_t> c = ChooseColor ? ChooseColor(FLast) : std::nullopt;
    if (!c) {
      // The box already shows "Custom..." at this point, so a cancel has to select the old
      // colour's entry again.
      SetColor(FLast);
      return;
    }
    chosen = *c;
  } else {
    chosen = itemData(index).toInt();
  }
  SetColor(chosen);
  emit ColorChosen(chosen);
}
