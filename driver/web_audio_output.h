// The driver's output in the page: the program's worker renders the driver's
// mix through web_audio_render as the page's player (an AudioWorklet, or a
// script processor where worklets are not offered) reports what it played,
// and sends it ahead. One thread: the worker renders only while the program
// waits, never in the middle of a driver call. A browser without Web Audio
// offers no device, so the driver says the music stays silent; an output the
// page cannot play fails to open.
#pragma once

#include <vector>

#include "audio_output.h"

class WebAudioOutput final : public AudioOutput {
  public:
    std::vector<std::string> ListDevices() override;
    bool Open(int index, Renderer render, std::string& error) override;
    void Close() override;
    bool IsOpen() const override { return open_; }
    void Lock() override {}
    void Unlock() override {}

    // frames * 2 samples of the driver's music, or silence when closed.
    const int16_t* Render(int frames);

  private:
    Renderer render_;
    bool open_ = false;
    std::vector<int16_t> buffer_;
};

// Installs the page's output as the one the driver offers.
void UseWebAudioOutput();
