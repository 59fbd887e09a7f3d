#include "video.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <deque>
#include <fstream>
#include <set>
#include <sstream>
#include <string_view>

#include "capture_signals.h"
#include "cp437.h"
#include "headless.h"
#include "host_path.h"
#include "png_writer.h"
#include "text_raster.h"
#include "vga_font.h"

namespace {

bool Stopping() {
    return PendingSignal() != 0;
}

// The last few lines ffmpeg wrote into its log, each on a line of its own
// after two spaces; "" when it said nothing.
std::string LogTail(const std::string& log) {
    if (log.empty()) return {};
    constexpr std::size_t Lines = 4, Longest = 300;
    std::ifstream in(host::Utf8Path(log), std::ios::binary);
    std::deque<std::string> last;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find_first_not_of(" \t") == std::string::npos) continue;
        if (line.size() > Longest) line = line.substr(0, Longest) + "...";
        last.push_back(std::move(line));
        if (last.size() > Lines) last.pop_front();
    }
    std::string text;
    for (const std::string& line : last) text += "\n  " + line;
    return text;
}

// Waits for ffmpeg and says how it ended: "" for success. A stopping signal
// that arrives meanwhile stops it too. A failure quotes ffmpeg's own last
// words from its log.
std::string Reap(host::ChildProcess& ffmpeg, const std::string& log = {}) {
    const host::ChildProcess::Ending e = ffmpeg.Wait(Stopping);
    if (!e.waitError.empty()) return "cannot wait for ffmpeg: " + e.waitError;
    if (e.exited && e.code == 0) return "";
    const std::string said = LogTail(log);
    const std::string how = e.exited ? "ffmpeg failed (exit status " + std::to_string(e.code) + ")"
                                     : "ffmpeg ended by signal " + std::to_string(e.signal);
    return said.empty() ? how : how + "; it said:" + said;
}

// The encoders each format needs, and what to say when one is missing.
struct Needed {
    const char* encoder;
    const char* what;
};
std::vector<Needed> EncodersFor(VideoFormat format, bool withSound) {
    switch (format) {
    case VideoFormat::Mp4:
        if (withSound) return {{"libx264", ".mp4"}, {"aac", ".mp4's sound"}};
        return {{"libx264", ".mp4"}};
    case VideoFormat::Mkv:
        if (withSound) return {{"ffv1", ".mkv"}, {"flac", ".mkv's sound"}};
        return {{"ffv1", ".mkv"}};
    case VideoFormat::Gif:
        return {{"gif", ".gif"}};
    case VideoFormat::Webp:
        return {{"libwebp_anim", ".webp"}};
    }
    return {};
}

// The text colours as the scaler takes a palette.
struct TextPalette {
    uint8_t rgb[256][3] = {};
    TextPalette() {
        for (int i = 0; i < 16; ++i) {
            rgb[i][0] = static_cast<uint8_t>(TextModeRgb[i] >> 16);
            rgb[i][1] = static_cast<uint8_t>(TextModeRgb[i] >> 8);
            rgb[i][2] = static_cast<uint8_t>(TextModeRgb[i]);
        }
    }
};
const TextPalette textPalette;

// Files whose bytes depend only on what went in: no encoder version or
// random identifiers written by the muxer.
const std::vector<std::string> Reproducible = {"-fflags", "+bitexact", "-flags:v", "+bitexact"};

// s with a backslash before each character of special and each space: one
// level of ffmpeg's filter quoting, which takes a backslash before any
// character as that character.
std::string Escaped(const std::string& s, std::string_view special) {
    std::string out;
    for (const char c : s) {
        if (special.find(c) != std::string_view::npos ||
            std::isspace(static_cast<unsigned char>(c)))
            out += '\\';
        out += c;
    }
    return out;
}

} // namespace

std::string SoundSource(const std::string& wav) {
    // The path is escaped twice: once as the filter's option value, where ':'
    // parts options, then as part of the graph, where brackets, ',' and ';'
    // do. "file:" keeps a name with a colon from reading as a protocol.
    const std::string options = "filename=" + Escaped("file:" + wav, "\\':") + ":f=wav";
    return "amovie=" + Escaped(options, "\\'[],;");
}

bool FfmpegAvailable() {
    host::ChildProcess ffmpeg({"ffmpeg", "-version"}, false);
    return ffmpeg.Started() && Reap(ffmpeg).empty();
}

EncoderCheck CheckEncoders(VideoFormat format, bool withSound, const std::string& listFile) {
    host::ChildProcess ffmpeg({"ffmpeg", "-hide_banner", "-encoders"}, false, listFile);
    if (!ffmpeg.Started()) return {};
    if (!Reap(ffmpeg).empty()) return {true, "ffmpeg could not list its encoders"};
    // Each encoder's line: its flags, its name, its description.
    std::set<std::string> encoders;
    std::ifstream in(host::Utf8Path(listFile), std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string flags, name;
        if (words >> flags >> name && flags.size() == 6) encoders.insert(name);
    }
    for (const Needed& n : EncodersFor(format, withSound))
        if (!encoders.count(n.encoder))
            return {true, std::string("this ffmpeg has no ") + n.encoder + ": the " + n.what +
                              " needs it; .mkv needs only FFV1 and FLAC, which every ffmpeg has"};
    return {true, {}};
}

FrameRate FrameRateOf(int fps) {
    // The retrace: exactly 1e12 / 70086 ns a tick, as the headless clock has it.
    return fps == RetraceFps ? FrameRate{70086, 1000} : FrameRate{fps, 1};
}

int64_t FrameInstantNs(int fps, int64_t k) {
    const FrameRate r = FrameRateOf(fps);
    return static_cast<int64_t>(static_cast<__int128>(k) * r.den * 1'000'000'000 / r.num);
}

int64_t FirstFrameAtOrAfter(int fps, int64_t ns) {
    const FrameRate r = FrameRateOf(fps);
    auto k = static_cast<int64_t>(static_cast<__int128>(ns) * r.num / (r.den * 1'000'000'000));
    while (k > 0 && FrameInstantNs(fps, k - 1) >= ns) --k;
    while (FrameInstantNs(fps, k) < ns) ++k;
    return k;
}

bool TextCursorOnAt(int64_t ns) {
    return RetraceTickAtOrBefore(ns) / CursorBlinkRetraces % 2 == 0;
}

VideoPicture::VideoPicture(int width, int height, Scaling scaling, bool scanlines)
    : width_(width), height_(height), textPixels_(TextPixels),
      row_(static_cast<std::size_t>(width)),
      rgb_{std::vector<uint8_t>(row_.size() * static_cast<std::size_t>(height) * 3),
           std::vector<uint8_t>(row_.size() * static_cast<std::size_t>(height) * 3)} {
    graphics_.Configure(width, height, scaling, scanlines);
    text_.Configure(width, height, scaling, scanlines, TextPixelWidth, TextPixelHeight);
}

void VideoPicture::ShowGraphics(const uint8_t* screen, const uint8_t dac[256][3]) {
    if (!isText_ && std::memcmp(screen_, screen, sizeof screen_) == 0 &&
        std::memcmp(dac_, dac, sizeof dac_) == 0)
        return;
    std::memcpy(screen_, screen, sizeof screen_);
    std::memcpy(dac_, dac, sizeof dac_);
    isText_ = false;
    changed_ = true;
}

void VideoPicture::ShowText(const uint8_t* textScreen, CursorPosition cursor) {
    if (isText_ && std::memcmp(cells_, textScreen, sizeof cells_) == 0 &&
        cursor.row == cursor_.row && cursor.column == cursor_.column)
        return;
    std::memcpy(cells_, textScreen, sizeof cells_);
    cursor_ = cursor;
    isText_ = true;
    changed_ = true;
}

const uint8_t* VideoPicture::Frame(int64_t ns) {
    if (isText_ && TextCursorOnAt(ns) != cursorOn_) {
        cursorOn_ = !cursorOn_;
        changed_ = true;
    }
    repeated_ = !changed_;
    if (!changed_) return rgb_[shown_].data();
    changed_ = false;
    FrameScaler& scaler = isText_ ? text_ : graphics_;
    const uint8_t* source = screen_;
    if (isText_) {
        DrawTextScreen(cells_, VgaFont, textPixels_.data(), cursorOn_ ? &cursor_ : nullptr);
        text_.SetPalette(textPalette.rgb, PixelFormat{});
        source = textPixels_.data();
    } else {
        uint8_t rgb[256][3];
        for (int i = 0; i < 256; ++i)
            for (int c = 0; c < 3; ++c) rgb[i][c] = DacTo8Bit(dac_[i][c]);
        graphics_.SetPalette(rgb, PixelFormat{});
    }
    // Row by row, each packed into three bytes a pixel, not the scaler's
    // four: a quarter less to copy through the pipe, and ffmpeg turns both
    // into the same YUV. Most rows repeat the one above (each source row
    // spans several): the scaler knows which, and those are copied.
    shown_ = 1 - shown_;
    std::vector<uint8_t>& packed = rgb_[shown_];
    const auto w = static_cast<std::size_t>(width_);
    for (int y = 0; y < height_; ++y) {
        uint8_t* out = packed.data() + static_cast<std::size_t>(y) * w * 3;
        if (scaler.RowRepeatsAbove(y)) {
            std::memcpy(out, out - w * 3, w * 3);
            continue;
        }
        scaler.DrawRow(source, y, row_.data());
        const uint32_t* in = row_.data();
        for (std::size_t x = 0; x < w; ++x) {
            out[3 * x] = static_cast<uint8_t>(in[x] >> 16);
            out[3 * x + 1] = static_cast<uint8_t>(in[x] >> 8);
            out[3 * x + 2] = static_cast<uint8_t>(in[x]);
        }
    }
    return packed.data();
}

std::vector<std::string> EncoderArguments(const VideoSettings& s, const std::string& input,
                                          const std::string& output, const std::string& sound,
                                          FrameInput frames) {
    const FrameRate rate = FrameRateOf(s.fps);
    const std::string fps = std::to_string(rate.num) + "/" + std::to_string(rate.den);
    std::vector<std::string> args = {"ffmpeg", "-y", "-loglevel", "error"};
    std::string filters;
    if (frames == FrameInput::Raw) {
        // The scaler's pixels, packed: red, green, blue.
        args.insert(args.end(),
                    {"-f", "rawvideo", "-pixel_format", "rgb24", "-video_size",
                     std::to_string(s.width) + "x" + std::to_string(s.height), "-framerate", fps});
    } else {
        // The same pixels, each frame once with its time: the frame rate
        // filter puts back the repeats on the grid.
        args.insert(args.end(), {"-f", "nut"});
        filters = "fps=" + fps;
    }
    args.insert(args.end(), {"-i", input});
    // The output's own filters after the frame rate's, if any.
    const auto withFilters = [&](const std::string& own) {
        const std::string chain = filters.empty() ? own
                                  : own.empty()   ? filters
                                                  : filters + "," + own;
        return chain.empty() ? std::vector<std::string>{} : std::vector<std::string>{"-vf", chain};
    };
    std::vector<std::string> codec;
    switch (s.format) {
    case VideoFormat::Mp4:
        // What sites take: 4:2:0 with the HD colour matrix, said in the file.
        codec = withFilters("scale=out_color_matrix=bt709:out_range=tv,format=yuv420p");
        codec.insert(codec.end(),
                     {"-c:v", "libx264", "-preset", "veryfast", "-crf", "18", "-colorspace",
                      "bt709", "-color_primaries", "bt709", "-color_trc", "bt709", "-f", "mp4"});
        break;
    case VideoFormat::Mkv:
        // Every frame a key frame, each slice checked: an archive to edit from.
        codec = withFilters("");
        codec.insert(codec.end(), {"-c:v", "ffv1", "-level", "3", "-g", "1", "-slices", "4",
                                   "-slicecrc", "1", "-pix_fmt", "bgr0", "-f", "matroska"});
        break;
    case VideoFormat::Gif:
        // A palette made for each frame from its own colours, used without
        // dithering: a frame of at most 256 colours keeps them exactly.
        codec = withFilters("split[a][b];[a]palettegen=max_colors=256:reserve_transparent=0:"
                            "stats_mode=single[p];[b][p]paletteuse=dither=none:new=1");
        codec.insert(codec.end(), {"-loop", "0", "-f", "gif"});
        break;
    case VideoFormat::Webp:
        codec = withFilters("");
        codec.insert(codec.end(), {"-c:v", "libwebp_anim", "-lossless", "1", "-compression_level",
                                   "3", "-loop", "0", "-f", "webp"});
        break;
    }
    args.insert(args.end(), codec.begin(), codec.end());
    if (!sound.empty()) {
        // The sound comes from a filter that reads the file, not from a
        // second input: with two inputs ffmpeg reads each on a thread of its
        // own, and the frames' pipe costs far more that way.
        args.insert(
            args.end() - static_cast<std::ptrdiff_t>(codec.size()),
            {"-filter_complex", SoundSource(sound) + "[sound]", "-map", "0:v", "-map", "[sound]"});
        if (s.format == VideoFormat::Mkv)
            args.insert(args.end(), {"-c:a", "flac"});
        else
            args.insert(args.end(), {"-c:a", "aac", "-b:a", "192k", "-movflags", "+faststart"});
    }
    args.insert(args.end(), Reproducible.begin(), Reproducible.end());
    args.push_back(output);
    return args;
}

VideoEncoder::VideoEncoder(std::string path, const VideoSettings& settings, std::string errorLog,
                           const std::string& sound)
    : path_(std::move(path)), errorLog_(std::move(errorLog)), settings_(settings),
      picture_(settings.width, settings.height, settings.scaling, settings.scanlines),
      first_(FirstFrameAtOrAfter(settings.fps, settings.fromNs)), next_(first_),
      nut_(settings.width, settings.height, FrameRateOf(settings.fps).den,
           FrameRateOf(settings.fps).num) {
    ffmpeg_ = std::make_unique<host::ChildProcess>(
        EncoderArguments(settings_, "pipe:0", path_, sound, FrameInput::Timed), true, std::string(),
        errorLog_);
}

// Not finished: the run stopped early, and what ffmpeg wrote is thrown away
// (the child process is ended and waited for as it goes).
VideoEncoder::~VideoEncoder() = default;

void VideoEncoder::Advance(int64_t /*fromNs*/, int64_t toNs) {
    // Frames before toNs show what was presented before toNs: a present at
    // toNs comes after this call.
    while (FrameInstantNs(settings_.fps, next_) < toNs) {
        WriteFrame();
        ++next_;
    }
}

void VideoEncoder::WriteFrame() {
    if (failed_ || !Started()) return;
    const uint8_t* frame = picture_.Frame(FrameInstantNs(settings_.fps, next_));
    if (picture_.Repeated()) {
        // ffmpeg repeats it, unless it is the last: then Finish sends it.
        last_ = frame;
        ++frames_;
        return;
    }
    // ffmpeg takes the time between the last two frames as the last one's
    // length, and repeats it that long: the frame before a change goes too
    // when it was a repeat, so that whichever frame is last, the one before
    // it is a step before.
    if (last_) Send(last_, next_ - 1 - first_);
    last_ = nullptr;
    Send(frame, next_ - first_);
    if (!failed_) ++frames_;
}

void VideoEncoder::Send(const uint8_t* frame, int64_t pts) {
    if (failed_) return;
    // A reader that goes away mid-frame raises SIGPIPE on the write that
    // was cut short and EPIPE on the next.
    const int signalBefore = PendingSignal();
    const std::size_t bytes = picture_.FrameBytes();
    const std::vector<uint8_t> header = nut_.FrameHeader(pts, bytes);
    sentPts_ = pts;
    // A frame larger than the pipe is lent, not copied: by the time the
    // picture's frame after next is drawn, ffmpeg has read this one.
    auto written = ffmpeg_->Write(header.data(), header.size(), Stopping);
    if (written == host::ChildProcess::Written::All)
        written = bytes > ffmpeg_->PipeBytes() ? ffmpeg_->Lend(frame, bytes, Stopping)
                                               : ffmpeg_->Write(frame, bytes, Stopping);
    switch (written) {
    case host::ChildProcess::Written::All:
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
    // The video lasts to its last frame: a repeat at the end is sent, and
    // the step before it (see WriteFrame).
    if (last_) {
        const int64_t end = next_ - 1 - first_;
        if (end - 1 > sentPts_) Send(last_, end - 1);
        Send(last_, end);
    }
    ffmpeg_->CloseInput();
    std::string error = Reap(*ffmpeg_, errorLog_);
    ffmpeg_.reset();
    if (error.empty() && failed_) error = "ffmpeg stopped reading the frames";
    return error;
}

std::string VideoEncoder::Stop() {
    std::string error = "ffmpeg did not start";
    if (Started()) {
        ffmpeg_->CloseInput();
        error = Reap(*ffmpeg_, errorLog_);
    }
    ffmpeg_.reset();
    return error.empty() ? "ffmpeg stopped reading the frames" : error;
}
