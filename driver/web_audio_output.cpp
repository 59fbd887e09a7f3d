#include "web_audio_output.h"

#include <algorithm>

#include <emscripten.h>

#include "sound_driver.h"
#include "web_imports.h"

namespace {
WebAudioOutput output;
} // namespace

void UseWebAudioOutput() {
    SoundDriver::Instance().SetOutput(&output);
}

std::vector<std::string> WebAudioOutput::ListDevices() {
    if (!tarnwick_audio_available()) return {};
    return {"Web Audio"};
}

bool WebAudioOutput::Open(int index, Renderer render, std::string& error) {
    if (index != 0) {
        error = "no such device";
        return false;
    }
    render_ = std::move(render);
    open_ = true;
    if (!tarnwick_audio(1)) {
        open_ = false;
        render_ = nullptr;
        error = "Web Audio failed";
        return false;
    }
    return true;
}

void WebAudioOutput::Close() {
    open_ = false;
    render_ = nullptr;
    tarnwick_audio(0);
}

const int16_t* WebAudioOutput::Render(int frames) {
    frames = std::clamp(frames, 0, 16 * DriverBufferFrames);
    buffer_.resize(static_cast<std::size_t>(frames) * DriverChannels);
    int16_t* out = buffer_.data();
    // The driver mixes at most one of its buffers at a time: it reads the
    // volume word once per buffer, as it does natively.
    for (int done = 0; done < frames;) {
        const int n = std::min(frames - done, DriverBufferFrames);
        if (open_ && render_)
            render_(out + done * DriverChannels, n);
        else
            std::fill(out + done * DriverChannels, out + (done + n) * DriverChannels, int16_t{0});
        done += n;
    }
    return out;
}

// frames of 48 kHz stereo 16-bit music from the driver, for the page.
extern "C" EMSCRIPTEN_KEEPALIVE const int16_t* web_audio_render(int frames) {
    return output.Render(frames);
}
