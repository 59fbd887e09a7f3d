/*
 * Writes the driver's music into a WAV file by installing a PullOutput as the driver's output and
 * pulling frames from it as the virtual clock advances. The constructor writes a header with zero
 * sizes and installs the output. Each Advance pulls buffers up to the frame at the new instant and
 * writes only those at or after firstWritten_. Finish seeks back to rewrite the header with the
 * real sizes and closes the file. The first error is kept in error_, and no write follows it.
 */
#include "wav_recorder.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <vector>

#include "host_file.h"
#include "sound_driver.h"

namespace {

static_assert(std::endian::native == std::endian::little, "WAV samples are written as they lie");

constexpr uint32_t HeaderBytes = 44;
constexpr uint32_t FrameBytes = DriverChannels * sizeof(int16_t);

void Put16(uint8_t* at, uint32_t v) {
    at[0] = static_cast<uint8_t>(v);
    at[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* at, uint32_t v) {
    Put16(at, v & 0xFFFF);
    Put16(at + 2, v >> 16);
}

// The canonical 44-byte header of a PCM file with dataBytes of samples.
void MakeHeader(uint8_t* h, uint32_t dataBytes) {
    std::memcpy(h, "RIFF", 4);
    // The RIFF size counts everything after its own 8 bytes: the other 36 header bytes plus the
    // samples.
    Put32(h + 4, 36 + dataBytes);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    Put32(h + 16, 16);
    Put16(h + 20, 1); // PCM
    Put16(h + 22, DriverChannels);
    Put32(h + 24, DriverSampleRate);
    Put32(h + 28, DriverSampleRate * FrameBytes);
    Put16(h + 32, FrameBytes);
    Put16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    Put32(h + 40, dataBytes);
}

// The same name on every system: Windows' names may use either separator.
std::string BaseName(const std::string& path) {
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

// Example: 1 ms = 1,000,000 ns gives 1,000,000 * 6 / 125000 = 48 frames; the 128-bit product keeps
// ns * 6 from overflowing.
int64_t WavRecorder::FrameAt(int64_t ns) {
    // 48000 / 1e9 = 6 / 125000, exact in integers.
    return static_cast<int64_t>(static_cast<__int128>(ns) * 6 / 125000);
}

WavRecorder::WavRecorder(const std::string& path, int64_t startNs, const std::string& shownName,
                         bool keep)
    : output_({shownName.empty() ? "WAV file " + BaseName(path) : shownName}), keep_(keep),
      file_(keep ? host::OpenForWriting(path) : nullptr), firstWritten_(FrameAt(startNs)) {
    // Even when the file cannot be created, the output is still installed below, so the music is
    // rendered as usual.
    if (keep_ && !file_) {
        error_ = path + ": " + std::strerror(errno);
    } else if (keep_) {
        uint8_t header[HeaderBytes];
        MakeHeader(header, 0);
        // A placeholder with zero sizes, which Finish overwrites once the length is known.
        Write(header, sizeof header);
    }
    SoundDriver::Instance().SetOutput(&output_);
}

WavRecorder::~WavRecorder() {
    std::string ignored;
    if (file_) Finish(ignored);
    // Uninstalls only if the driver still uses this output, so a recorder that installed itself
    // later is left in place.
    if (SoundDriver::Instance().Output() == &output_) SoundDriver::Instance().SetOutput(nullptr);
}

bool WavRecorder::Write(const void* data, std::size_t size) {
    if (!keep_) return true;
    if (!file_ || !error_.empty()) return false;
    if (std::fwrite(data, 1, size, file_) != size) {
        error_ = std::string("write failed: ") + std::strerror(errno);
        return false;
    }
    return true;
}

void WavRecorder::Advance(int64_t /*fromNs*/, int64_t toNs) {
    // Counted from the frames already written, so consecutive advances never
    // drift or overlap, whatever their lengths.
    const int64_t target = FrameAt(toNs);
    // An advance to an instant that is already rendered does nothing.
    if (target <= rendered_) return;
    std::vector<int16_t> buffer(DriverBufferFrames * DriverChannels);
    while (rendered_ < target) {
        const int n = static_cast<int>(std::min<int64_t>(target - rendered_, DriverBufferFrames));
        output_.Pull(buffer.data(), n);
        // The part of the buffer at or after the first frame written.
        const int skip = static_cast<int>(std::clamp<int64_t>(firstWritten_ - rendered_, 0, n));
        if (skip < n) {
            Write(buffer.data() + static_cast<std::size_t>(skip) * DriverChannels,
                  static_cast<std::size_t>(n - skip) * FrameBytes);
            frames_ += static_cast<uint64_t>(n - skip);
        }
        rendered_ += n;
    }
}

std::function<void(int64_t, int64_t)> WavRecorder::AdvanceHook() {
    return [this](int64_t fromNs, int64_t toNs) { Advance(fromNs, toNs); };
}

bool WavRecorder::Finish(std::string& error) {
    if (!keep_) {
        error = error_;
        return error_.empty();
    }
    if (!file_) {
        error = error_.empty() ? "the WAV file is already finished" : error_;
        return false;
    }
    const uint64_t dataBytes = frames_ * FrameBytes;
    // When the data is too large, error_ is set, so the header below is not rewritten, but the
    // file is still closed.
    if (dataBytes > 0xFFFFFFFFu - 36 && error_.empty()) error_ = "the recording exceeds 4 GiB";
    uint8_t header[HeaderBytes];
    MakeHeader(header, static_cast<uint32_t>(std::min<uint64_t>(dataBytes, 0xFFFFFFFFu - 36)));
    if (error_.empty() && (std::fseek(file_, 0, SEEK_SET) != 0 ||
                           std::fwrite(header, 1, sizeof header, file_) != sizeof header))
        error_ = std::string("header write failed: ") + std::strerror(errno);
    if (std::fclose(file_) != 0 && error_.empty())
        error_ = std::string("close failed: ") + std::strerror(errno);
    // Cleared even after a failure, so a second Finish reports the error and the destructor does
    // not finish again.
    file_ = nullptr;
    error = error_;
    return error_.empty();
}
