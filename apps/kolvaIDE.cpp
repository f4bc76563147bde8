// kolvaIDE: the integrated development environment (ide/ui/StartupWindows.h).
#include "ide/ui/StartupWindows.h"

int main(int argc, char **argv) { return KolvaIdeMain(argc, argv); }
