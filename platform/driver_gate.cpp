// The way into the sound driver. The image loaded from the driver file is
// never run: an entry address is accepted only when it lies inside the
// loaded image and holds the record that marks that entry, naming a data
// block that checks out, and the call then goes to the driver the program
// registered.

#include "driver_gate.h"

#include <cstdint>
#include <utility>

#include "driver_image.h"
#include "replay.h"

namespace {

SoundDriverEntries registered;
void (*hostEndHook)() = nullptr;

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
    // The volume word the host writes: the same test as the host's, so the
    // two always agree on where it is.
    const auto volumeAt = driverimage::VolumeWordAt(image.block, length, image.entries);
    if (!dataOffset || !volumeAt || *dataOffset != image.entries[driverimage::CodeEntries] ||
        !registered.entry) {
        if (k == 2) {
            call.failed = true;
            call.errorCode = DriverErrorNoEntry;
        }
        return;
    }
    // A replay notes how the question of entry 0 was answered.
    if (k == 0) NoteSoundQuestion(true);
    registered.entry(k, call, reinterpret_cast<uint16_t*>(image.block + *volumeAt));
    if (k == 0) NoteSoundQuestion(false);
}

void DriverBlockReleased() {
    if (registered.blockReleased) registered.blockReleased();
}

std::string TakeSoundDriverNotice() {
    return registered.takeNotice ? registered.takeNotice() : std::string();
}

void ShutDownSoundDriver() {
    if (registered.shutDown) registered.shutDown();
    if (hostEndHook) hostEndHook();
}
