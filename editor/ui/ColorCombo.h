// A colour choice as a combo box: the sixteen standard colours by name,
// "Default" (no colour of its own, -1), any other colour as a "Custom"
// entry, and "Custom..." at the end, which asks for a colour. Colours are
// 0xRRGGBB as the colour schemes hold them.
#pragma once
#include <QComboBox>
#include <cstdint>
#include <functional>
#include <optional>

class TColorCombo : public QComboBox {
  Q_OBJECT
public:
  explicit TColorCombo(QWidget *parent = nullptr);
  int32_t Color() const;
  // Selects the colour's entry (adding a custom one when needed); emits
  // nothing.
  void SetColor(int32_t rgb);
  // "Custom...": the colour chooser, starting at the current colour;
  // nothing when cancelled. Tests replace it.
  std::function<std::optional<int32_t>(int32_t current)> ChooseColor;

signals:
  // The user chose a colour.
  void ColorChosen(int32_t rgb);

private:
  void Activated(int index);
  int CustomIndex() const { return count() - 1; }
  int32_t FLast = -1;
};
