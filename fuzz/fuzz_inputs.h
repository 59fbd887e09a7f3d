// The readers of the demo's outside files, each driven by one input exactly as
// the data file would drive it, and checked against what the reader must have
// made of it. The fuzz targets and the replay test call the same functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// The input as a picture file shown with ShowPcxPicture.
std::string RunPcxInput(const uint8_t* data, std::size_t size);
// The input as the sound driver file: loaded, every gate used, the volume set,
// the driver unloaded.
std::string RunDriverImageInput(const uint8_t* data, std::size_t size);
// The input as the music module that the built-in driver loads and plays.
std::string RunModuleInput(const uint8_t* data, std::size_t size);
// The input as the value of tarnwick-capture's --keys, --frames and --size.
std::string RunKeyScheduleInput(const uint8_t* data, std::size_t size);
std::string RunFrameListInput(const uint8_t* data, std::size_t size);
std::string RunVideoSizeInput(const uint8_t* data, std::size_t size);

// The input as a replay file (tarnwick-capture --replay).
std::string RunReplayInput(const uint8_t* data, std::size_t size);

// The input as bytes typed at the terminal, through the key decoder.
std::string RunTerminalKeysInput(const uint8_t* data, std::size_t size);

// Each returns "" when the run did what the input asks for, otherwise what
// went wrong.
using FuzzInput = std::string (*)(const uint8_t* data, std::size_t size);

// A file in this process's own scratch folder (made on first use, removed at
// exit), holding these bytes; the same path for the same name every time.
std::string WriteScratchFile(const std::string& name, const uint8_t* data, std::size_t size);

// A small, valid 4-channel module: one pattern of notes on one short sample.
std::vector<uint8_t> TinyModule();
