// What the two sound inputs share: the driver's output, pulled by hand, and
// one pass through every gate the demo uses.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SoundRun {
    bool loaded = false;              // DriverLoaded after LoadSoundDriver
    uint32_t imageLength = 0;         // DriverImageLength after the load
    std::vector<uint8_t> image;       // the loaded image bytes after the load
    uint16_t entries[7] = {};         // DriverEntries after the load
    uint16_t moduleError = 0;         // ModuleError after LoadMusicModule
    bool playing = false;             // the driver plays after StartMusic
    std::vector<uint8_t> afterVolume; // the loaded image bytes after SetMusicVolume
    bool silentAfterUnload = false;   // the output gave silence once the block was gone
    bool finished = false;            // the pass reached its end
    int exitCode = 0;
    std::string message;
};

inline constexpr uint16_t FuzzVolume = 0x2A15;

// Loads driverFile, takes every gate with moduleFile as the music, pulls
// sound between the calls, sets the volume to FuzzVolume and unloads.
SoundRun RunSoundGates(const std::string& driverFile, const std::string& moduleFile);

// The file of the driver as it is shipped.
const std::vector<uint8_t>& ShippedDriverFile();
