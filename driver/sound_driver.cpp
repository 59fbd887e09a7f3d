#include "sound_driver.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <xmp.h>

#include "driver_gate.h"
#include "driver_image.h"
#include "host_file.h"
#include "machine.h"
#include "module_format.h"

namespace {

xmp_context Xmp(void* context) {
    return static_cast<xmp_context>(context);
}

// Larger files are not modules the driver could hold.
constexpr int64_t MaxModuleBytes = 16 << 20;

// The console shows code page 437 and 80 columns: device names from the
// system may be longer or carry other characters.
std::string ConsoleText(const std::string& text, std::size_t width) {
    std::string out;
    for (unsigned char c : text) {
        if (out.size() == width) break;
        out += (c >= 32 && c < 127) ? static_cast<char>(c) : '?';
    }
    return out;
}

// How long a line that explains a silence (no output found, or the output
// could not be opened) stays in view when no key is pressed.
constexpr int ReadingPauseMs = 5000;

// Keeps a line that explains a silence in view for a while before the
// graphics take the screen, when someone is there to read it; a key goes on
// at once (and is not passed on).
void PauseForReading() {
    if (!ActiveMachine().HasTerminal()) return;
    for (int waited = 0; waited < ReadingPauseMs; waited += 50) {
        if (KeyWaiting()) {
            if (GetKey() == 0) GetKey(); // and the scan code of a key without a character
            return;
        }
        DelayMs(50);
    }
}

std::string OpenFailureLine(const std::string& reason) {
    const std::string head = "No sound: the output could not be opened (", tail = ").";
    // 79 at most: a line of 80 takes the cursor down by itself, and its line
    // break would leave an empty line.
    constexpr std::size_t Width = 79;
    std::string why = ConsoleText(reason, reason.size());
    if (head.size() + why.size() + tail.size() > Width)
        why = why.substr(0, Width - head.size() - tail.size() - 3) + "...";
    return head + why + tail;
}

// The host's DOS error as the driver reports it.
uint16_t DriverErrorFrom(int hostError) {
    switch (hostError) {
    case 2:
        return DriverErrorFileNotFound;
    case 3:
        return DriverErrorPathNotFound;
    case 8:
        return DriverErrorNoMemory;
    default:
        return DriverErrorAccessDenied;
    }
}

// A file the driver could not read, as the note at the end says it.
std::string ModuleReadFailure(uint16_t error) {
    switch (error) {
    case DriverErrorFileNotFound:
    case DriverErrorPathNotFound:
        return "not found";
    case DriverErrorNoMemory:
        return "not enough memory to read it";
    default:
        return "not a readable file";
    }
}

// Reads the whole file, or says which DriverError keeps it out.
uint16_t ReadModuleFile(const std::string& name, std::vector<uint8_t>& bytes) {
    // Nothing waits in the open (a FIFO would, for a writer), and only a
    // regular file is read: a FIFO, socket, device or directory is refused.
    host::ReadOnlyFile file(name.c_str());
    if (!file.IsOpen()) return DriverErrorFrom(file.OpenError());
    const int64_t size = file.Size();
    if (size < 0) return DriverErrorAccessDenied;
    if (size > MaxModuleBytes) return DriverErrorInvalidFormat;
    bytes.resize(static_cast<std::size_t>(size));
    const int64_t got = file.Read(bytes.data(), bytes.size());
    bytes.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
    return 0;
}

} // namespace

// Holds the output's lock while the state the mixer reads is changed.
class SoundDriver::OutputLock {
  public:
    explicit OutputLock(AudioOutput* output) : output_(output) {
        if (output_) output_->Lock();
    }
    ~OutputLock() {
        if (output_) output_->Unlock();
    }
    OutputLock(const OutputLock&) = delete;
    OutputLock& operator=(const OutputLock&) = delete;

  private:
    AudioOutput* output_;
};

SoundDriver& SoundDriver::Instance() {
    static SoundDriver driver;
    return driver;
}

SoundDriver::SoundDriver() : context_(xmp_create_context()) {}

SoundDriver::~SoundDriver() {
    ShutDown();
    if (context_) xmp_free_context(Xmp(context_));
}

void SoundDriver::SetOutput(AudioOutput* output) {
    ShutDown();
    output_ = output;
    devices_.clear();
    chosen_ = 0;
}

// ---- Entry 0 ---------------------------------------------------------------------

void SoundDriver::SelectDevice() {
    // No sound, chosen ahead: the system's audio is not even asked what it has.
    if (ActiveMachine().SoundChoice() == 0) {
        devices_.clear();
        chosen_ = -1;
        WriteConsoleLine("Tarnwick sound driver");
        WriteConsoleLine("  0  No sound");
        WriteConsoleLine("Chosen on the command line: 0.");
        WriteConsoleLine("No sound: the music stays silent.");
        return;
    }
    devices_ = output_ ? output_->ListDevices() : std::vector<std::string>{};
    WriteConsoleLine("Tarnwick sound driver");
    if (devices_.empty()) {
        chosen_ = -1;
        WriteConsoleLine("No audio output found: the music stays silent.");
        PauseForReading();
        return;
    }
    // One digit per device; 0 is no sound.
    const int shown = std::min<int>(static_cast<int>(devices_.size()), 9);
    for (int i = 0; i < shown; ++i)
        WriteConsoleLine("  " + std::to_string(i + 1) + "  " + ConsoleText(devices_[i], 60) +
                         (i == 0 ? " (default)" : ""));
    WriteConsoleLine("  0  No sound");
    // Answered on the command line: a number past the outputs found takes
    // the default, as Enter would.
    if (const std::optional<int> answer = ActiveMachine().SoundChoice()) {
        if (*answer > shown) {
            WriteConsoleLine("There is no output " + std::to_string(*answer) +
                             ": taking the default.");
            chosen_ = 0;
        } else {
            WriteConsoleLine("Chosen on the command line: " + std::to_string(*answer) + ".");
            chosen_ = *answer - 1;
        }
    } else if (!ActiveMachine().HasTerminal()) {
        WriteConsoleLine("No one at the keyboard: taking the default.");
        chosen_ = 0;
    } else {
        WriteConsoleLine("Press " + std::string(shown == 1 ? "1" : "1-" + std::to_string(shown)) +
                         " to choose, 0 for no sound, Enter for the default.");
        for (;;) {
            const uint8_t key = GetKey();
            if (key == 0) {
                GetKey(); // the scan code of a key without a character
                continue;
            }
            if (key == '\r') {
                chosen_ = 0;
                break;
            }
            if (key == '0') {
                chosen_ = -1;
                break;
            }
            if (key >= '1' && key < '1' + shown) {
                chosen_ = key - '1';
                break;
            }
        }
    }
    // Where the music plays is said once the output has opened (entry 1).
    if (chosen_ < 0) {
        WriteConsoleLine("No sound: the music stays silent.");
        // What listing the devices took from the system goes back now.
        if (output_) output_->Release();
    }
}

// ---- Entry 1 ---------------------------------------------------------------------

void SoundDriver::OpenDevice() {
    if (!output_ || chosen_ < 0 || output_->IsOpen()) return;
    std::string error;
    if (output_->Open(
            chosen_, [this](int16_t* samples, int frames) { Render(samples, frames); }, error)) {
        // Opened without the question (a program that never asked): nothing to say.
        if (static_cast<std::size_t>(chosen_) < devices_.size())
            WriteConsoleLine("Music plays on " + ConsoleText(devices_[chosen_], 60) + ".");
        return;
    }
    // One line, the reason cut to fit.
    WriteConsoleLine(OpenFailureLine(error));
    PauseForReading();
}

// ---- Entry 2 ---------------------------------------------------------------------

bool SoundDriver::LoadModule(const char* name, uint16_t& errorCode) {
    // The name lies in the host's 256-character buffer, NUL-terminated.
    const std::string fileName(name ? name : "", name ? strnlen(name, 255) : 0);
    {
        OutputLock lock(output_);
        StopLocked();
        if (moduleLoaded_) xmp_release_module(Xmp(context_));
        moduleLoaded_ = false;
    }
    refusal_.clear();
    std::vector<uint8_t> bytes;
    if (const uint16_t error = ReadModuleFile(fileName, bytes)) {
        if (error == DriverErrorInvalidFormat)
            Refuse(fileName, "larger than 16 MiB");
        else
            // The demo plays on in silence; the user still learns why.
            refusal_ = ConsoleText(fileName, 255) + ": " + ModuleReadFailure(error) +
                       ": the demo ran without music";
        errorCode = error;
        return false;
    }
    if (!context_) {
        errorCode = DriverErrorNoMemory;
        return false;
    }
    // Our own look at the bytes first, then the player's: it must take them
    // for the same format, since it tries others before it.
    std::string why = ModuleRefusal(bytes.data(), bytes.size());
    xmp_test_info info{};
    const long size = static_cast<long>(bytes.size());
    if (why.empty() && (xmp_test_module_from_memory(bytes.data(), size, &info) != 0 ||
                        !IsModuleLoaderName(info.type)))
        why = "the player does not read it as a 4-channel module";
    if (!why.empty()) {
        Refuse(fileName, why);
        errorCode = DriverErrorInvalidFormat;
        return false;
    }
    OutputLock lock(output_);
    const int result = xmp_load_module_from_memory(Xmp(context_), bytes.data(), size);
    if (result != 0) {
        Refuse(fileName, "the player could not load it");
        errorCode = result == -XMP_ERROR_SYSTEM ? DriverErrorNoMemory : DriverErrorInvalidFormat;
        return false;
    }
    xmp_module_info module{};
    xmp_get_module_info(Xmp(context_), &module);
    if (!module.mod || module.mod->chn != 4) {
        xmp_release_module(Xmp(context_));
        Refuse(fileName, "the player found other than 4 channels");
        errorCode = DriverErrorInvalidFormat;
        return false;
    }
    moduleLoaded_ = true;
    return true;
}

void SoundDriver::Refuse(const std::string& fileName, const std::string& why) {
    refusal_ = ConsoleText(fileName, 255) + ": not a playable module: " + why;
}

std::string SoundDriver::TakeRefusal() {
    std::string text;
    text.swap(refusal_);
    return text;
}

// ---- Entries 3, 4, 5 -------------------------------------------------------------

void SoundDriver::Start() {
    OutputLock lock(output_);
    if (!moduleLoaded_ || playing_) return;
    if (xmp_start_player(Xmp(context_), DriverSampleRate, 0) != 0) return;
    playing_ = true;
}

void SoundDriver::StopLocked() {
    if (!playing_) return;
    xmp_end_player(Xmp(context_));
    playing_ = false;
}

void SoundDriver::Stop() {
    OutputLock lock(output_);
    StopLocked();
}

void SoundDriver::Close() {
    // The device closes outside the lock: closing waits for the mixer.
    if (output_ && output_->IsOpen()) output_->Close();
    StopLocked();
    if (moduleLoaded_) xmp_release_module(Xmp(context_));
    moduleLoaded_ = false;
    volumeWord_ = nullptr;
}

// ---- The data block --------------------------------------------------------------

void SoundDriver::UseVolumeWord(uint16_t* word) {
    OutputLock lock(output_);
    volumeWord_ = word;
}

void SoundDriver::ReleaseDataBlock() {
    OutputLock lock(output_);
    StopLocked();
    volumeWord_ = nullptr;
}

void SoundDriver::ShutDown() {
    Close();
    if (output_) output_->Release();
}

// ---- The mixer -------------------------------------------------------------------

void SoundDriver::Render(int16_t* samples, int frames) {
    const int count = frames * DriverChannels;
    if (!playing_ || xmp_play_buffer(Xmp(context_), samples,
                                     count * static_cast<int>(sizeof(int16_t)), 0) != 0) {
        std::fill(samples, samples + count, int16_t{0});
        return;
    }
    // One load per buffer: a new volume is heard from the next buffer on.
    uint16_t volume = driverimage::FullVolume;
    if (volumeWord_)
        volume = std::atomic_ref<uint16_t>(*volumeWord_).load(std::memory_order_relaxed);
    volume = std::min(volume, driverimage::FullVolume);
    if (volume == driverimage::FullVolume) return;
    for (int i = 0; i < count; ++i)
        samples[i] = static_cast<int16_t>(samples[i] * int{volume} / driverimage::FullVolume);
}

// ---- Registration with the gate ---------------------------------------------------

void RegisterBuiltInSoundDriver() {
    SoundDriverEntries entries;
    entries.entry = [](int k, DriverCall& call, uint16_t* volumeWord) {
        SoundDriver& driver = SoundDriver::Instance();
        driver.UseVolumeWord(volumeWord);
        switch (k) {
        case 0:
            driver.SelectDevice();
            break;
        case 1:
            driver.OpenDevice();
            break;
        case 2:
            call.failed = !driver.LoadModule(call.name, call.errorCode);
            break;
        case 3:
            driver.Start();
            break;
        case 4:
            driver.Stop();
            break;
        case 5:
            driver.Close();
            break;
        default:
            break;
        }
    };
    entries.blockReleased = [] { SoundDriver::Instance().ReleaseDataBlock(); };
    entries.shutDown = [] { SoundDriver::Instance().ShutDown(); };
    entries.takeNotice = [] { return SoundDriver::Instance().TakeRefusal(); };
    RegisterSoundDriver(std::move(entries));
}
