// A short line of text drawn over the window's scaled picture (the name of
// the screenshot F12 saved), never into the frame the program drew: the
// screenshot, the replay's checks and the captures never see it. Without
// SDL, so its test needs no display.
#pragma once

#include <cstdint>
#include <string_view>

#include "frame_scaler.h"
#include "text_raster.h"

// Draws text in font, white on a dark box, at the bottom-left corner of the
// picture's rectangle in a target of 32-bit pixels (pitch pixels a row),
// glyphs scaled up with the picture's height (x1 up to 599 rows, x2 up to
// 999, ...). Text that does not fit is cut and ends with "...". Returns the
// rectangle drawn (empty when the picture is too small for the box).
TargetRect DrawWindowNotice(std::string_view text, const TextFont& font, uint32_t* target,
                            int pitch, const FrameLayout& picture, PixelFormat format);
