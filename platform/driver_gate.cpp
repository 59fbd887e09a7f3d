// The way into the sound driver. The image loaded from the driver file is
// never run: an entry address is accepted only when it lies inside the
// loaded image and holds the record that marks that entry, and the call then
// goes to the driver built into the program.

#include <cstdint>

#include "driver_gate.h"
#include "driver_image.h"
#include "sound_driver.h"

namespace {

DriverGateHooks hooks;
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

void SetDriverGateHooks(DriverGateHooks newHooks) {
    hooks = std::move(newHooks);
}
void SetSoundHostEndHook(void (*hook)()) {
    hostEndHook = hook;
}

void CallDriverEntry(int k, uint32_t entryOffset, const DriverImageView& image, DriverCall& call) {
    const uint32_t length =
        image.imageLength < image.blockSize ? image.imageLength : image.blockSize;
    const auto dataOffset = driverimage::ReadEntryRecord(image.block, length, entryOffset, k);
    if (!dataOffset) {
        if (k == 2) {
            call.failed = true;
            call.errorCode = DriverErrorNoEntry;
        }
        return;
    }
    if (hooks.entry) {
        hooks.entry(k, call);
        return;
    }
    SoundDriver& driver = SoundDriver::Instance();
    driver.UseVolumeWord(VolumeWord(image, length, *dataOffset));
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
}

void DriverBlockReleased() {
    if (hooks.released) hooks.released();
    SoundDriver::Instance().ReleaseDataBlock();
}

void ShutDownSoundDriver() {
    SoundDriver::Instance().ShutDown();
    if (hostEndHook) hostEndHook();
}
