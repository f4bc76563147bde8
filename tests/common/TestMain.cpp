// main() of the engine tests and the journeys: temporary per-user folders
// for the whole run (HOME and the XDG folders), so that no test reads or
// writes the files of the user who runs them.
#include <gtest/gtest.h>

#include "TestSupport.h"

int main(int argc, char **argv) {
  ::testing::InitGoogleTest(&argc, argv);
  TUserFoldersScope folders;
  return RunAllTests();
}
