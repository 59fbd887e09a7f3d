// Screenshots as files: a 320x200 indexed PNG under the next free
// "tarnwick-NNNN.png" of a folder, whole or not at all. The picture is
// written to a file without a name (or a hidden one) in that folder and
// linked under its final name only when every byte is written and the file
// is closed; an existing name, whatever it is (a file, a link), is never
// replaced or followed.
#pragma once

#include <cstdint>
#include <string>

// folder: where the screenshot goes ("" or "." for the current directory).
// Returns the name given to the file, or empty with a reason in error.
std::string SaveScreenshotFile(const std::string& folder, const uint8_t* pixels,
                               const uint8_t palette[256][3], std::string& error);
