// The way into the sound driver. The image loaded from the driver file is
// never run: an entry address is accepted only when it lies inside the
// loaded image and holds the record that marks that entry, and the call then
// goes to the driver the program registered.

#include "driver_gate.h"

#include <cstdint>
#include <utility>

#include "driver_image.h"

namespace {

SoundDriverEntries registered;
void (*hostEndHook)() = nullptr;

// The volume word of the data block at dataOffset, when the whole word lies in
// the image and is 2-aligned; the driver honours no other.
uint16_t* VolumeWord(const DriverImageView& image, uint32_t length, uint32_t dataOffset) {
    const uint32_t at = dataOffset + driverimage::VolumeWordOffset;
    if (at > length || length - at < sizeof(uint16_t)) return nullptr;
    uint8_t* word = image.block + at;
    if (reinterpret_cast<uintptr_t>(word) % alignof(uint16_t) != 0) return nullptr;
    return reinterpret_cast<uint16_t*>(word);
}

} // namespace

SoundDriverEntries RegisterSoundDriver(SoundDriverEntries driver) {
    return std::exchange(registered, std::move(driver));
}
void SetSoundHostEndHook(void (*hook)()) {
    hostEndHook = hook;
}

void CallDriverEntry(int k, uint32_t entryOffset, const DriverImageView& image, DriverCall& call) {
    const uint32_t length =
        image.imageLength < image.blockSize ? image.imageLength : image.blockSize;
    const auto dataOffset = driverimage::ReadEntryRecord(image.block, length, entryOffset, k);
    if (!dataOffset || !registered.entry) {
        if (k == 2) {
            call.failed = true;
            call.errorCode = DriverErrorNoEntry;
        }
        return;
    }
    registered.entry(k, call, VolumeWord(image, length, *dataOffset));
}

void DriverBlockReleased() {
    if (registered.blockReleased) registered.blockReleased();
}

void ShutDownSoundDriver() {
    if (registered.shutDown) registered.shutDown();
    if (hostEndHook) hostEndHook();
}
