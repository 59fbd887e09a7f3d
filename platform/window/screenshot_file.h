// Screenshots as files: a 320x200 indexed PNG, its pixel aspect recorded, under the next free
// "tarnwick-NNNN.png" of a folder, whole or not at all. The picture is
// written to a file without a name (or a hidden one) in that folder and
// linked under its final name only when every byte is written and the file
// is closed; an existing name, whatever it is (a file, a link), is never
// replaced or followed.
#pragma once

#include <cstdint>
#include <string>

// The VGA's pixels in 320x200 are taller than wide, 5:6, so that the frame
// fills a 4:3 screen; the file says so, and viewers that honour it show 4:3.
inline constexpr double ScreenshotPixelAspect = 6.0 / 5.0; // height over width

// folder: where the screenshot goes ("" or "." for the current directory);
// without followLink, a link in the folder's place is refused. Returns the
// name given to the file, or empty with a reason in error.
std::string SaveScreenshotFile(const std::string& folder, const uint8_t* pixels,
                               const uint8_t palette[256][3], std::string& error,
                               bool followLink = true);
