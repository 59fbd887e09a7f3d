// The text-mode font compiled into the programs: the system's 8x16 console
// font in code page 437 order, written into the build by tools/font when the
// programs are built, so that nothing is read at run time.
#pragma once

#include "text_raster.h"

extern const TextFont VgaFont;
