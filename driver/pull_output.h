// An output with no device thread: it renders only when its owner pulls. The
// WAV recorder renders through it on the virtual clock; tests and the mixer
// benchmark pull from it directly.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "audio_output.h"

class PullOutput : public AudioOutput {
  public:
    explicit PullOutput(std::vector<std::string> devices = {"Pull output"})
        : devices_(std::move(devices)) {}

    std::vector<std::string> ListDevices() override { return devices_; }
    bool Open(int index, Renderer render, std::string& error) override;
    void Close() override;
    bool IsOpen() const override { return open_; }
    void Lock() override { mutex_.lock(); }
    void Unlock() override { mutex_.unlock(); }

    // Fills frames * 2 samples: the driver's music while open, else silence.
    void Pull(int16_t* samples, int frames);

    // The device that was opened, or -1.
    int OpenedDevice() const { return open_ ? opened_ : -1; }
    // Makes the next Open fail with this reason (empty: succeed).
    void FailOpenWith(std::string reason) { failure_ = std::move(reason); }

  private:
    std::vector<std::string> devices_;
    std::mutex mutex_;
    Renderer render_;
    bool open_ = false;
    int opened_ = -1;
    std::string failure_;
};
