// The scratch folder the inputs are written to, and a small valid module.

#include <cstdio>
#include <cstring>
#include <system_error>

#include "fuzz_inputs.h"
#include "scratch_directory.h"

namespace {

// Made on first use; removed when the process ends normally.
const std::filesystem::path& ScratchDir() {
    static const ScratchDirectory scratch(ScratchDirectory::Enter::No);
    return scratch.Path();
}

} // namespace

std::string WriteScratchFile(const std::string& name, const uint8_t* data, std::size_t size) {
    const std::string path = (ScratchDir() / name).string();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) throw std::system_error(errno, std::generic_category(), "fopen " + path);
    const bool written = size == 0 || std::fwrite(data, 1, size, f) == size;
    if (std::fclose(f) != 0 || !written)
        throw std::system_error(errno, std::generic_category(), "write " + path);
    return path;
}

std::vector<uint8_t> TinyModule() {
    // Title, 31 sample headers, song length, restart, order list, "M.K.",
    // one pattern, then the sample's bytes.
    constexpr int SampleBytes = 64;
    std::vector<uint8_t> m(20 + 31 * 30 + 2 + 128 + 4 + 1024 + SampleBytes, 0);
    std::memcpy(m.data(), "tiny", 4);
    uint8_t* sample = m.data() + 20;
    std::memcpy(sample, "square", 6);
    sample[22] = 0; // length in words, big-endian
    sample[23] = SampleBytes / 2;
    sample[25] = 64; // volume
    sample[28] = 0;  // loop start 0, loop length the whole sample
    sample[29] = SampleBytes / 2;
    for (int i = 1; i < 31; ++i) m[20 + i * 30 + 29] = 1; // empty samples: loop length 1 word
    uint8_t* song = m.data() + 20 + 31 * 30;
    song[0] = 1;   // one position
    song[1] = 127; // restart byte as most trackers write it
    std::memcpy(song + 2 + 128, "M.K.", 4);
    uint8_t* pattern = song + 2 + 128 + 4;
    // A note of sample 1 every fourth row on channel 0, at periods 428 and 214.
    for (int row = 0; row < 64; row += 4) {
        uint8_t* cell = pattern + row * 16;
        const int period = (row / 4) % 2 ? 214 : 428;
        cell[0] = static_cast<uint8_t>(period >> 8);
        cell[1] = static_cast<uint8_t>(period & 0xFF);
        cell[2] = 0x10; // sample 1, no effect
    }
    uint8_t* data = pattern + 1024;
    for (int i = 0; i < SampleBytes; ++i)
        data[i] = static_cast<uint8_t>(i < SampleBytes / 2 ? 64 : -64);
    return m;
}
