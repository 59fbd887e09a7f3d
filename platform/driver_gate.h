// The driver gate's outside connections. The sound driver built into a
// program registers its entries here at program start; the platform never
// links the driver. With nothing registered the gate still checks every
// call, then does nothing (entry 2 reports failure): the music stays silent.
// Tests register a recording fake the same way.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform.h"

struct SoundDriverEntries {
    // Entry k (0..5) of a call whose entry record checked out and names the
    // data block that checks out (driverimage::VolumeWordAt); volumeWord is
    // its volume word, the one the host writes.
    std::function<void(int k, DriverCall& call, uint16_t* volumeWord)> entry;
    // DriverBlockReleased: nothing may read the host's block after it.
    std::function<void()> blockReleased;
    // ShutDownSoundDriver: the music stops and the output closes.
    std::function<void()> shutDown;
    // TakeSoundDriverNotice: what the driver has to tell the user when the
    // program has ended (one line, or empty).
    std::function<std::string()> takeNotice;
};

// Installs the driver the gate calls into (empty entries: none). Returns
// the one registered before, so a test can put it back.
SoundDriverEntries RegisterSoundDriver(SoundDriverEntries driver);

// The program ends (any exit path): the registered driver shuts down and
// lets go of the host's block, then the host's end hook runs. Called by the
// machine's runner.
void ShutDownSoundDriver();

// What the registered driver has to tell the user, once ("" when nothing):
// a runner writes it to standard error after the terminal is given back.
std::string TakeSoundDriverNotice();

// Called by ShutDownSoundDriver after the driver has stopped: the host's
// block goes with the program's memory, so the host forgets its driver.
void SetSoundHostEndHook(void (*hook)());
