// The sound driver host: the driver file is loaded into a block of its own,
// unscrambled in place, and every call into the driver goes through a gate
// that knows whether a driver (and a module) is there.

#include "sound.h"

#include <atomic>
#include <bit>
#include <cstring>

#include "driver_gate.h"
#include "driver_image.h"
#include "platform.h"

static_assert(std::endian::native == std::endian::little,
              "the volume word is stored as the driver reads it, low byte first");

bool DriverLoaded = false;
uint16_t ModuleError = 0;
uint8_t* DriverBlock = nullptr;
uint16_t DriverImageLength = 0;
uint16_t DriverEntries[7];
char ModuleFileName[256];

namespace {

void CallEntry(int k, DriverCall& call) {
    const DriverImageView image{DriverBlock, DriverBlockSize, DriverImageLength, DriverEntries};
    CallDriverEntry(k, DriverEntries[k], image, call);
}

void CallEntry(int k) {
    DriverCall call;
    CallEntry(k, call);
}

// The program has ended and the driver with it: its block is given back (an
// early end never reached UnloadSoundDriver), and a later run loads the
// driver afresh.
void ForgetSoundDriver() {
    FreeMem(DriverBlock);
    DriverLoaded = false;
    DriverBlock = nullptr;
    DriverImageLength = 0;
    ModuleError = 0;
}

} // namespace

void UnscrambleDriverImage() {
    const unsigned words = DriverImageLength / 2; // an odd last byte stays as read
    uint16_t counter = static_cast<uint16_t>(words);
    for (unsigned i = 0; i < words; ++i, --counter) {
        uint8_t* at = DriverBlock + 2 * i;
        auto word = static_cast<uint16_t>(at[0] | (at[1] << 8));
        word = static_cast<uint16_t>(std::rotr(word, 7) ^ counter ^ DriverImageMask);
        at[0] = static_cast<uint8_t>(word);
        at[1] = static_cast<uint8_t>(word >> 8);
    }
}

void LoadSoundDriver(const char* fileName) {
    if (DriverLoaded) return;
    DriverBlock = GetMem(DriverBlockSize);
    const FileHandle file = OpenFile(fileName);
    IoCheck();
    // The entry table: seven little-endian words, counted from the image's
    // first byte. A table cut short is reported after the close.
    for (uint16_t& entry : DriverEntries) {
        uint8_t bytes[2] = {0, 0};
        ReadFileExact(file, bytes, 2);
        entry = static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
    }
    DriverImageLength = static_cast<uint16_t>(ReadFileUpTo(file, DriverBlock, DriverBlockSize));
    UnscrambleDriverImage();
    CloseFile(file);
    IoCheck();
    SetSoundHostEndHook(ForgetSoundDriver);
    DriverLoaded = true;
}

void SelectSoundDevice() {
    if (DriverLoaded) CallEntry(0);
}

void InitSoundDevice() {
    if (DriverLoaded) CallEntry(1);
}

void LoadMusicModule(const char* fileName) {
    ModuleError = 0;
    if (!DriverLoaded) return;
    // The name and its NUL must fit the 256 characters; a longer name could
    // name no file the driver might find, so it is refused as a path not found.
    const std::size_t length = strnlen(fileName, sizeof ModuleFileName);
    if (length >= sizeof ModuleFileName - 1) {
        ModuleError = 3;
        return;
    }
    std::memcpy(ModuleFileName, fileName, length);
    ModuleFileName[length] = '\0';
    DriverCall call;
    call.name = ModuleFileName;
    CallEntry(2, call);
    if (call.failed) ModuleError = call.errorCode;
}

void StartMusic() {
    if (DriverLoaded && ModuleError == 0) CallEntry(3);
}

void StopMusic() {
    if (DriverLoaded && ModuleError == 0) CallEntry(4);
}

void CloseSoundDevice() {
    if (DriverLoaded && ModuleError == 0) CallEntry(5);
}

void SetMusicVolume(uint16_t volume) {
    if (!DriverLoaded) return;
    // Only into a data block that checks out, where the driver reads it.
    const auto at = driverimage::VolumeWordAt(DriverBlock, DriverImageLength, DriverEntries);
    if (!at) return;
    // One 16-bit store: the mixer never sees half of an old value.
    std::atomic_ref<uint16_t>(*reinterpret_cast<uint16_t*>(DriverBlock + *at))
        .store(volume, std::memory_order_relaxed);
}

void UnloadSoundDriver() {
    DriverBlockReleased();
    FreeMem(DriverBlock);
    DriverBlock = nullptr;
    DriverLoaded = false;
}
