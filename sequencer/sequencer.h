// The demo script and the closing text screen.
#pragma once

#include <cstdint>

#include "platform.h"

// The whole demo, start to exit. Does not return.
[[noreturn]] void RunDemo();

// The closing screen, a ready-made copy of text memory.
extern const uint8_t ClosingScreenImage[TextScreenBytes];
void ShowClosingScreen();
