#include "video.h"

#include <algorithm>

#include "capture_signals.h"
#include "cp437.h"
#include "headless.h"
#include "png_writer.h"
#include "vga_font.h"

namespace {

constexpr int FrameWidth = 640, FrameHeight = 400;

bool Stopping() {
    return PendingSignal() != 0;
}

// Waits for ffmpeg and says how it ended: "" for success. A stopping signal
// that arrives meanwhile stops it too.
std::string Reap(host::ChildProcess& ffmpeg) {
    const host::ChildProcess::Ending e = ffmpeg.Wait(Stopping);
    if (!e.waitError.empty()) return "cannot wait for ffmpeg: " + e.waitError;
    if (e.exited)
        return e.code == 0 ? "" : "ffmpeg failed (exit status " + std::to_string(e.code) + ")";
    return "ffmpeg ended by signal " + std::to_string(e.signal);
}

} // namespace

bool FfmpegAvailable() {
    host::ChildProcess ffmpeg({"ffmpeg", "-version"}, false);
    return ffmpeg.Started() && Reap(ffmpeg).empty();
}

VideoEncoder::VideoEncoder(std::string path, int width, int height)
    : path_(std::move(path)), rgb_(FrameWidth * FrameHeight * 3, 0) {
    const std::string size = std::to_string(width) + ":" + std::to_string(height);
    ffmpeg_ = std::make_unique<host::ChildProcess>(
        std::vector<std::string>{"ffmpeg",
                                 "-y",
                                 "-loglevel",
                                 "error",
                                 "-f",
                                 "rawvideo",
                                 "-pixel_format",
                                 "rgb24",
                                 "-video_size",
                                 std::to_string(FrameWidth) + "x" + std::to_string(FrameHeight),
                                 "-framerate",
                                 "70086/1000",
                                 "-i",
                                 "pipe:0",
                                 "-vf",
                                 "scale=" + size + ":flags=neighbor,setsar=1",
                                 "-c:v",
                                 "libx264",
                                 "-preset",
                                 "veryfast",
                                 "-crf",
                                 "18",
                                 "-pix_fmt",
                                 "yuv420p",
                                 "-movflags",
                                 "+faststart",
                                 path_},
        true);
}

// Not finished: the run stopped early, and what ffmpeg wrote is thrown away
// (the child process is ended and waited for as it goes).
VideoEncoder::~VideoEncoder() = default;

void VideoEncoder::ShownGraphics(const uint8_t* screen, const uint8_t dac[256][3]) {
    uint8_t colour[256][3];
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c) colour[i][c] = DacTo8Bit(dac[i][c]);
    for (int y = 0; y < ScreenHeight; ++y) {
        uint8_t* out = &rgb_[static_cast<std::size_t>(y) * 2 * FrameWidth * 3];
        for (int x = 0; x < ScreenWidth; ++x, out += 6) {
            const uint8_t* c = colour[screen[y * ScreenWidth + x]];
            out[0] = out[3] = c[0];
            out[1] = out[4] = c[1];
            out[2] = out[5] = c[2];
        }
        std::copy_n(&rgb_[static_cast<std::size_t>(y) * 2 * FrameWidth * 3], FrameWidth * 3,
                    &rgb_[(static_cast<std::size_t>(y) * 2 + 1) * FrameWidth * 3]);
    }
}

void VideoEncoder::ShownText(const uint8_t* textScreen) {
    // The 9-pixel cells less their ninth column: 8x16 cells, 640 across.
    text_.resize(TextPixels);
    DrawTextScreen(textScreen, VgaFont, text_.data());
    for (int y = 0; y < FrameHeight; ++y) {
        const uint8_t* in = &text_[static_cast<std::size_t>(y) * TextPixelWidth];
        uint8_t* out = &rgb_[static_cast<std::size_t>(y) * FrameWidth * 3];
        for (int x = 0; x < TextPixelWidth; ++x) {
            if (x % TextCellWidth == 8) continue;
            const uint32_t rgb = TextModeRgb[in[x]];
            *out++ = static_cast<uint8_t>(rgb >> 16);
            *out++ = static_cast<uint8_t>(rgb >> 8);
            *out++ = static_cast<uint8_t>(rgb);
        }
    }
}

void VideoEncoder::Advance(int64_t fromNs, int64_t toNs) {
    (void)fromNs;
    while (RetraceTickNs(nextTick_) < toNs) {
        WriteFrame();
        ++nextTick_;
    }
}

void VideoEncoder::WriteFrame() {
    if (failed_ || !Started()) return;
    // A reader that goes away mid-frame raises SIGPIPE on the write that
    // was cut short and EPIPE on the next.
    const int signalBefore = PendingSignal();
    switch (ffmpeg_->Write(rgb_.data(), rgb_.size(), Stopping)) {
    case host::ChildProcess::Written::All:
        ++frames_;
        return;
    case host::ChildProcess::Written::Closed:
        // ffmpeg is gone: its end, not a reason to stop as if by SIGPIPE.
        if (signalBefore == 0) ForgetSigpipe();
        break;
    case host::ChildProcess::Written::Interrupted:
        break;
    }
    failed_ = true;
}

std::string VideoEncoder::Finish() {
    if (!Started()) return "ffmpeg did not start";
    ffmpeg_->CloseInput();
    std::string error = Reap(*ffmpeg_);
    ffmpeg_.reset();
    if (error.empty() && failed_) error = "ffmpeg stopped reading the frames";
    return error;
}

std::string VideoEncoder::Stop() {
    std::string error = "ffmpeg did not start";
    if (Started()) {
        ffmpeg_->CloseInput();
        error = Reap(*ffmpeg_);
    }
    ffmpeg_.reset();
    return error.empty() ? "ffmpeg stopped reading the frames" : error;
}

std::string MuxAudio(const std::string& video, const std::string& wav, const std::string& out) {
    host::ChildProcess ffmpeg({"ffmpeg",    "-y",         "-loglevel", "error", "-i",   video,
                               "-i",        wav,          "-map",      "0:v",   "-map", "1:a",
                               "-c:v",      "copy",       "-c:a",      "aac",   "-b:a", "192k",
                               "-movflags", "+faststart", out},
                              false);
    return ffmpeg.Started() ? Reap(ffmpeg) : "could not start ffmpeg";
}
