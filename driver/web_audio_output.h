// The driver's output in the page: Web Audio pulls the driver's mixer through
// web_audio_render (an AudioWorklet that asks the page's thread for more as
// it plays, or a script processor where worklets are not offered). One
// thread: the page pulls only while the program waits, never in the middle
// of a driver call. A browser without Web Audio offers no device, so the
// driver says the music stays silent.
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
