// The host side of the sound driver: loads and unscrambles the driver image
// and gates every call into its entries.
#pragma once

#include <cstdint>

#include "driver_image.h" // DriverImageMask, the volume word's place

// The driver's block: the image is loaded at its first byte.
inline constexpr uint16_t DriverBlockSize = 40000;

extern bool DriverLoaded;
// The code the last LoadMusicModule left: 0 for success (or no driver).
extern uint16_t ModuleError;
extern uint8_t* DriverBlock;
extern uint16_t DriverImageLength;
// Where the entries lie in DriverBlock: 0 to 5 the code entries, 6 the data
// block. Kept as offsets; the gate checks them before anything is touched.
extern uint16_t DriverEntries[7];
extern char ModuleFileName[256];

void LoadSoundDriver(const char* fileName);
void UnscrambleDriverImage();
void SelectSoundDevice();
void InitSoundDevice();
void LoadMusicModule(const char* fileName);
void StartMusic();
void StopMusic();
void CloseSoundDevice();
void SetMusicVolume(uint16_t volume);
void UnloadSoundDriver();
