/*
 * Builds the PIC symbol store through the base constructor, adding nothing.
 */
#include "unKolvaProcessorPIC.h"

TKolvaProcessorPic::TKolvaProcessorPic() : TKolvaProcessor() {}
