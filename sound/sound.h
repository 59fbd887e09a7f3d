// The host side of the sound driver: loads and unscrambles the driver image
// and gates every call into its entries.
#pragma once

#include <cstdint>

// The fixed mask of the driver image scrambling, shared with the tool that
// writes the image.
inline constexpr uint16_t DriverImageMask = 0x5A3C;

void LoadSoundDriver(const char* fileName);
void SelectSoundDevice();
void InitSoundDevice();
void LoadMusicModule(const char* fileName);
void StartMusic();
void StopMusic();
void CloseSoundDevice();
void SetMusicVolume(uint16_t volume);
void UnloadSoundDriver();
