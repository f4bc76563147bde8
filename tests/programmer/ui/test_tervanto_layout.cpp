// TERVANTO's main window offscreen, on the simulated programmer: what a
// user reads of it at its default size.
#include <QAbstractScrollArea>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "TervantoRig.h"
#include "programmer/ui/TervantoDumps.h"
#include "programmer/unDumpViews.h"

// The CODE window's title gives the program memory in K, or in words when
// it is under 1 K (a 512-word PIC10F206, a 256-word PIC10F200).
TEST(TervantoLayout, CodeWindowNamesSmallMemoriesInWords) {
  TTervantoRig rig;
  rig.W->show();
  const std::pair<const char *, const char *> cases[] = {{"PIC10F206", "Program Memory Size: 512 Words"},
                                                         {"PIC10F200", "Program Memory Size: 256 Words"},
                                                         {"PIC12F509", "Program Memory Size: 1K"},
                                                         {"PIC16F877A", "Program Memory Size: 8K"},
                                                         {"PIC18F452", "Program Memory Size: 32K"}};
  for (const auto &[name, title] : cases) {
    SCOPED_TRACE(name);
    rig.Select(name);
    rig.W->SpeedButton_CODE->click();
    rig.Pump();
    ASSERT_TRUE(rig.W->Form_CODE->isVisible());
    EXPECT_EQ(rig.W->Form_CODE->Panel_Size->text().toStdString(), title);
    rig.W->SpeedButton_CODE->click();
  }
}
