// Screenshots as files: an indexed PNG (the 320x200 frame, or text mode's
// 720x400 picture), its pixel aspect recorded, under the next free
// "tarnwick-NNNN.png" of a folder, whole or not at all. The picture is
// written to a file without a name (or a hidden one) in that folder and
// linked under its final name only when every byte is written and the file
// is closed; an existing name, whatever it is (a file, a link), is never
// replaced or followed.
#pragma once

#include <cstdint>
#include <string>

#include "platform.h"
#include "text_raster.h"

// A screenshot's size, and its pixels' height over their width: both
// pictures fill a 4:3 screen on the VGA, and the file says so, so that
// viewers that honour it show 4:3.
struct ScreenshotShape {
    int width = 0, height = 0;
    double pixelAspect = 1.0;
};
inline constexpr ScreenshotShape GraphicsScreenshotShape{ScreenWidth, ScreenHeight, 6.0 / 5.0};
inline constexpr ScreenshotShape TextScreenshotShape{TextPixelWidth, TextPixelHeight,
                                                     540.0 / 400.0};

// folder: where the screenshot goes ("" or "." for the current directory);
// without followLink, a link in the folder's place is refused. Returns the
// name given to the file, or empty with a reason in error.
std::string SaveScreenshotFile(const std::string& folder, const uint8_t* pixels,
                               const uint8_t palette[256][3], std::string& error,
                               bool followLink = true,
                               const ScreenshotShape& shape = GraphicsScreenshotShape);
