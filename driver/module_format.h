// The music the driver plays: 4-channel MOD files with 31 samples, marked
// "M.K.", "M!K!", "4CHN" or "FLT4" at byte 1080. Everything else is refused
// before the module player sees it: the player reads dozens of formats, and
// the loaders of the rarer ones are where faults hide. The old 15-sample form
// has no mark at all and is found only by guessing, so it is refused too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Why the bytes are no module the driver plays; empty when they are one.
// Checks the header, the order list and that every pattern it names is in
// the file; sample data cut short at the end of the file is allowed (the
// player plays what is there).
std::string ModuleRefusal(const uint8_t* data, std::size_t size);

// The names the module player gives the loaders of these formats; a file
// that passes ModuleRefusal must also be one of these to the player, since
// it tries other formats first.
bool IsModuleLoaderName(const char* name);
