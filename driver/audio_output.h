// Where the driver's music goes: an audio device that pulls sound from the
// driver's mixer. The driver core knows only this interface; the SDL output,
// the WAV recorder and test outputs implement it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Every output plays 48 kHz, 16-bit, interleaved stereo.
inline constexpr int DriverSampleRate = 48000;
inline constexpr int DriverChannels = 2;
// Frames the driver mixes per buffer; the volume word is read once per buffer.
inline constexpr int DriverBufferFrames = 1024;

class AudioOutput {
  public:
    // Fills frames * 2 samples. Called on the output's own thread (or the
    // thread that pulls), always with the output's lock held.
    using Renderer = std::function<void(int16_t* samples, int frames)>;

    virtual ~AudioOutput() = default;

    // The devices this output can play on, the default first. Empty when
    // there is nothing to play on.
    virtual std::vector<std::string> ListDevices() = 0;
    // Opens device index (from ListDevices) and starts pulling from render.
    // On failure returns false and says why in error.
    virtual bool Open(int index, Renderer render, std::string& error) = 0;
    // Stops pulling and closes the device; render is never called after.
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    // Excludes the pulling thread while held: every change to what the
    // renderer reads is made under it.
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
    // Gives back whatever the output took from the system besides the device.
    virtual void Release() {}
};
