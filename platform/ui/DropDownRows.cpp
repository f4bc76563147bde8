#include "DropDownRows.h"

#include <QComboBox>

void SetDropDownRows(QComboBox &box, int rows) {
  box.setMaxVisibleItems(rows);
  // The plain list popup, which keeps to the row count.
  box.setStyleSheet(box.styleSheet() + QStringLiteral(" QComboBox { combobox-popup: 0; }"));
}
