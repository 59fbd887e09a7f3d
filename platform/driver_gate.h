// The driver gate's two outside connections: a test hook that takes the calls
// that pass the gate in place of the built-in driver, and the host's notice
// that the program (and with it the driver's block) has ended.
#pragma once

#include <functional>

#include "platform.h"

struct DriverGateHooks {
    // Each call whose entry record checks out, instead of the built-in driver.
    std::function<void(int k, DriverCall& call)> entry;
    // DriverBlockReleased, instead of the built-in driver.
    std::function<void()> released;
};
// Installs hooks (empty hooks: the built-in driver again).
void SetDriverGateHooks(DriverGateHooks hooks);

// Called by ShutDownSoundDriver after the driver has stopped: the host's
// block goes with the program's memory, so the host forgets its driver.
void SetSoundHostEndHook(void (*hook)());
