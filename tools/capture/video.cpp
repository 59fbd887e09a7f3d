#include "video.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "capture_signals.h"
#include "cp437.h"
#include "headless.h"
#include "png_writer.h"
#include "vga_font.h"

extern char** environ;

namespace {

constexpr int FrameWidth = 640, FrameHeight = 400;

// Starts a child with /dev/null or stdinFd as standard input, /dev/null as its
// output, every signal at its default action and unblocked, and no other
// descriptor of ours.
pid_t Spawn(const std::vector<std::string>& args, int stdinFd) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdinFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stdinFd, 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // ffmpeg talks on stdout and stderr; keep the capture's own progress line readable.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ) != 0) pid = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Waits for the child and says how it ended: "" for success. A stopping
// signal that arrives meanwhile stops the child too.
std::string Reap(pid_t pid) {
    int status = 0;
    bool stopped = false;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return std::string("cannot wait for ffmpeg: ") + std::strerror(errno);
        if (PendingSignal() && !stopped) {
            ::kill(pid, SIGTERM);
            stopped = true;
        }
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status) == 0
                   ? ""
                   : "ffmpeg failed (exit status " + std::to_string(WEXITSTATUS(status)) + ")";
    return "ffmpeg ended by signal " + std::to_string(WTERMSIG(status));
}

} // namespace

bool FfmpegAvailable() {
    const pid_t pid = Spawn({"ffmpeg", "-version"}, -1);
    return pid > 0 && Reap(pid).empty();
}

VideoEncoder::VideoEncoder(std::string path, int width, int height)
    : path_(std::move(path)), rgb_(FrameWidth * FrameHeight * 3, 0) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    const std::string size = std::to_string(width) + ":" + std::to_string(height);
    pid_ = Spawn({"ffmpeg",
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
                 fds[0]);
    ::close(fds[0]);
    if (pid_ > 0)
        pipe_ = fds[1];
    else
        ::close(fds[1]);
}

VideoEncoder::~VideoEncoder() {
    if (pipe_ >= 0) ::close(pipe_);
    if (pid_ > 0) {
        // Not finished: the run stopped early, and what ffmpeg wrote is thrown away.
        ::kill(pid_, SIGTERM);
        Reap(pid_);
    }
}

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
    if (failed_ || pipe_ < 0) return;
    const uint8_t* p = rgb_.data();
    std::size_t left = rgb_.size();
    // A reader that goes away mid-frame raises SIGPIPE on the write that
    // was cut short and EPIPE on the next.
    const int signalBefore = PendingSignal();
    while (left > 0) {
        const ssize_t n = ::write(pipe_, p, left);
        if (n < 0) {
            if (errno == EINTR && !PendingSignal()) continue;
            // ffmpeg is gone: its end, not a reason to stop as if by SIGPIPE.
            if (errno == EPIPE && signalBefore == 0) ForgetSigpipe();
            failed_ = true;
            return;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    ++frames_;
}

std::string VideoEncoder::Finish() {
    if (pipe_ >= 0) ::close(pipe_);
    pipe_ = -1;
    if (pid_ <= 0) return "ffmpeg did not start";
    std::string error = Reap(pid_);
    pid_ = -1;
    if (error.empty() && failed_) error = "ffmpeg stopped reading the frames";
    return error;
}

std::string VideoEncoder::Stop() {
    if (pipe_ >= 0) ::close(pipe_);
    pipe_ = -1;
    std::string error = pid_ > 0 ? Reap(pid_) : "ffmpeg did not start";
    pid_ = -1;
    return error.empty() ? "ffmpeg stopped reading the frames" : error;
}

std::string MuxAudio(const std::string& video, const std::string& wav, const std::string& out) {
    const pid_t pid =
        Spawn({"ffmpeg", "-y",   "-loglevel", "error", "-i",        video,        "-i",
               wav,      "-map", "0:v",       "-map",  "1:a",       "-c:v",       "copy",
               "-c:a",   "aac",  "-b:a",      "192k",  "-movflags", "+faststart", out},
              -1);
    return pid > 0 ? Reap(pid) : "could not start ffmpeg";
}
