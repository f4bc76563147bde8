/*
 * Returns the KOLVA_BUILD_DATA_DIR macro, a string fixed at compile time.
 */
#include "BuildDataDir.h"

const char *BuildDataDir() { return KOLVA_BUILD_DATA_DIR; }
