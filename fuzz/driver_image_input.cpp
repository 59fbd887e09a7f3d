// A driver file through LoadSoundDriver, the gates, SetMusicVolume and
// UnloadSoundDriver, checked against a plain reading of the same bytes: the
// table stored plain, the image unscrambled word by word, an entry called only
// when its record lies whole in the loaded image and names a data block that
// checks out, and the volume written only into that block.

#include <algorithm>
#include <bit>
#include <optional>
#include <regex>

#include "driver_image.h"
#include "fuzz_inputs.h"
#include "sound.h"
#include "sound_driver.h"
#include "sound_inputs.h"

namespace {

constexpr std::size_t TableBytes = 14;

std::vector<uint8_t> Unscrambled(const uint8_t* image, std::size_t length) {
    std::vector<uint8_t> plain(image, image + length);
    const std::size_t words = length / 2;
    for (std::size_t i = 0; i < words; ++i) {
        auto word = static_cast<uint16_t>(plain[2 * i] | plain[2 * i + 1] << 8);
        word = std::rotl(word, 9) ^ static_cast<uint16_t>(words - i) ^ DriverImageMask;
        plain[2 * i] = static_cast<uint8_t>(word);
        plain[2 * i + 1] = static_cast<uint8_t>(word >> 8);
    }
    return plain;
}

// The volume word of the data block entry 6 names: a whole block in the
// image, at an even offset, with its signature, overlapping no entry's record.
std::optional<std::size_t> VolumeWord(const std::vector<uint8_t>& image, const uint16_t* entries) {
    const std::size_t block = entries[6];
    if (block % 2 != 0 || block + 16 > image.size()) return std::nullopt;
    if (!std::equal(std::begin(driverimage::DataSignature), std::end(driverimage::DataSignature),
                    image.begin() + static_cast<std::ptrdiff_t>(block)))
        return std::nullopt;
    for (int k = 0; k < 6; ++k)
        if (entries[k] < block + 16 && block < std::size_t{entries[k]} + 10) return std::nullopt;
    return block + 10;
}

// Entry k passes the gate: its record checks out and names the data block
// of entry 6, and that block checks out.
bool HasRecord(const std::vector<uint8_t>& image, const uint16_t* entries, int k) {
    const auto named = driverimage::ReadEntryRecord(
        image.data(), static_cast<uint32_t>(image.size()), entries[k], k);
    return named && *named == entries[6] && VolumeWord(image, entries).has_value();
}

std::string Number(long n) {
    return std::to_string(n);
}

} // namespace

std::string RunDriverImageInput(const uint8_t* data, std::size_t size) {
    static const std::vector<uint8_t> module = TinyModule();
    static const std::string modulePath =
        WriteScratchFile("tarnwick.002", module.data(), module.size());
    const std::string path = WriteScratchFile("tarnwick.001", data, size);
    const SoundRun run = RunSoundGates(path, modulePath);

    if (size < TableBytes) {
        // The table is cut short: the read error is reported after the close.
        static const std::regex report("Runtime error 100 at [0-9A-F]{4}:[0-9A-F]{4}\\.\n[^\n]+: "
                                       "(empty|too short \\(\\d+ bytes?\\))\n");
        if (run.loaded || run.exitCode != 100 || !std::regex_match(run.message, report))
            return "a " + Number(size) + "-byte driver file ended with " + Number(run.exitCode) +
                   " and \"" + run.message + "\"";
        return {};
    }
    if (!run.finished || run.exitCode != 0)
        return "the gates did not run through: exit " + Number(run.exitCode) + ", \"" +
               run.message + "\"";
    if (!run.loaded) return "a driver with its whole table was not loaded";

    const std::size_t length = std::min<std::size_t>(size - TableBytes, DriverBlockSize);
    if (run.imageLength != length)
        return "image length " + Number(run.imageLength) + ", expected " + Number(length);
    for (int k = 0; k < 7; ++k) {
        const auto stored = static_cast<uint16_t>(data[2 * k] | data[2 * k + 1] << 8);
        if (run.entries[k] != stored)
            return "entry " + Number(k) + " is " + Number(run.entries[k]) + ", stored " +
                   Number(stored);
    }
    const std::vector<uint8_t> plain = Unscrambled(data + TableBytes, length);
    if (run.image != plain) return "the unscrambled image differs";

    // Entry 2 loads a valid module when its record checks out.
    const bool entry2 = HasRecord(plain, run.entries, 2);
    if (run.moduleError != (entry2 ? 0 : DriverErrorNoEntry))
        return "module error " + Number(run.moduleError) + " with entry 2 " +
               (entry2 ? "in place" : "missing");
    const bool plays = entry2 && HasRecord(plain, run.entries, 3);
    if (run.playing != plays)
        return std::string("the music ") + (run.playing ? "plays" : "does not play") +
               " after StartMusic";

    std::vector<uint8_t> volumeSet = plain;
    if (const auto at = VolumeWord(plain, run.entries)) {
        volumeSet[*at] = static_cast<uint8_t>(FuzzVolume);
        volumeSet[*at + 1] = static_cast<uint8_t>(FuzzVolume >> 8);
    }
    if (run.afterVolume != volumeSet)
        return "SetMusicVolume with the data block at " + Number(run.entries[6]) +
               " left the image wrong";
    if (!run.silentAfterUnload) return "the driver still played after UnloadSoundDriver";
    return {};
}
