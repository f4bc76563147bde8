// TERVANTO: the USB PIC programmer (programmer/ui/TervantoSingleInstance.h).
#include "programmer/ui/TervantoSingleInstance.h"

int main(int argc, char **argv) { return TervantoMain(argc, argv); }
