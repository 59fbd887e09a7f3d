// The built-in sound driver: asks the user where the music should play, opens
// that output, loads the music module with libxmp and mixes it, scaled by the
// volume word in its data block. The demo reaches it only through the
// machine's driver gate (CallDriverEntry), where a program registers it at
// start; it never calls into the demo.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "audio_output.h"
#include "driver_image.h"

class SoundDriver {
  public:
    // The one driver of the process.
    static SoundDriver& Instance();

    SoundDriver();
    ~SoundDriver();
    SoundDriver(const SoundDriver&) = delete;
    SoundDriver& operator=(const SoundDriver&) = delete;

    // Installs the output the driver offers (nullptr: none). Not owned; it
    // must outlive its installation. Shuts down whatever was playing.
    void SetOutput(AudioOutput* output);
    AudioOutput* Output() const { return output_; }

    // ---- The entries ----------------------------------------------------------
    // 0: the dialogue on the console that chooses the output.
    void SelectDevice();
    // 1: opens the chosen output; says so when it cannot.
    void OpenDevice();
    // 2: loads the module named by the NUL-terminated name. On failure returns
    // false and a DriverError in errorCode.
    bool LoadModule(const char* name, uint16_t& errorCode);
    // Why the last module was refused as not playable ("NAME: not a playable
    // module: REASON") or could not be read at all ("NAME: no such file: ..."),
    // once; empty when none was. The program says it on its error output
    // when it ends.
    std::string TakeRefusal();
    // 3, 4: start and stop the music.
    void Start();
    void Stop();
    // 5: closes the output and frees the module.
    void Close();

    // The volume word in the host's block, 2-aligned (nullptr: none, full
    // volume). Read on the mixing thread with one atomic load per buffer.
    void UseVolumeWord(uint16_t* word);
    // The host's block is going away: the music stops and nothing reads the
    // block any more.
    void ReleaseDataBlock();
    // Ends everything: music, output, module, block. Every exit path.
    void ShutDown();

    // The mixer: frames of 48 kHz stereo, called with the output's lock held.
    void Render(int16_t* samples, int frames);

    // What entry 0 chose: an index into Devices(), or -1 for no sound.
    int ChosenDevice() const { return chosen_; }
    const std::vector<std::string>& Devices() const { return devices_; }
    bool ModuleLoaded() const { return moduleLoaded_; }
    bool Playing() const { return playing_; }
    // The libxmp context, for the tests that read the module back.
    void* Context() const { return context_; }

  private:
    class OutputLock;
    void StopLocked();
    void Refuse(const std::string& fileName, const std::string& why);

    AudioOutput* output_ = nullptr;
    void* context_ = nullptr; // xmp_context
    std::vector<std::string> devices_;
    int chosen_ = 0;
    bool moduleLoaded_ = false;
    bool playing_ = false;
    uint16_t* volumeWord_ = nullptr;
    std::string refusal_;
};

// Registers the driver with the machine's gate: the entries that pass the
// gate, the block's release and the shutdown at every exit go to
// SoundDriver::Instance(). Each program that plays the music calls it once
// before it runs the demo.
void RegisterBuiltInSoundDriver();
