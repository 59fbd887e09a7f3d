/*
 * Checks raw bytes against the 31-sample, 4-channel module layout before the player sees them.
 * ModuleRefusal walks the header in file order (mark, sample volumes, song length, order list,
 * pattern space, sample lengths) and returns the first reason it meets, or an empty string.
 * IsModuleLoaderName confirms the player agreed on one of these formats.
 */
#include "module_format.h"

#include <cstring>
#include <string_view>

namespace {

constexpr std::size_t TitleBytes = 20;
constexpr std::size_t Samples = 31;
constexpr std::size_t SampleHeaderBytes = 30;
constexpr std::size_t SongLengthAt = TitleBytes + Samples * SampleHeaderBytes; // 950
constexpr std::size_t OrdersAt = SongLengthAt + 2;                             // 952
constexpr std::size_t Orders = 128;
constexpr std::size_t SignatureAt = OrdersAt + Orders; // 1080
constexpr std::size_t HeaderBytes = SignatureAt + 4;   // 1084
// Each pattern cell is 4 bytes, so one pattern takes 64 * 4 * 4 = 1024 bytes.
constexpr std::size_t PatternBytes = 64 * 4 * 4;       // 64 rows of 4 channels
constexpr unsigned MaxVolume = 64;

constexpr std::string_view Signatures[] = {"M.K.", "M!K!", "4CHN", "FLT4"};

unsigned Word(const uint8_t* p) {
    return unsigned{p[0]} << 8 | p[1]; // big-endian, as the format stores it
}

} // namespace

std::string ModuleRefusal(const uint8_t* data, std::size_t size) {
    if (data == nullptr || size < HeaderBytes)
        return "too short for a module header (" + std::to_string(size) + " bytes)";
    const std::string_view signature(reinterpret_cast<const char*>(data + SignatureAt), 4);
    bool known = false;
    for (std::string_view s : Signatures) known = known || s == signature;
    if (!known) return "no 4-channel module mark (M.K., M!K!, 4CHN, FLT4) at byte 1080";
    for (std::size_t i = 0; i < Samples; ++i) {
        const uint8_t* sample = data + TitleBytes + i * SampleHeaderBytes;
        // Byte 25 of each 30-byte sample header is its volume, which must be 0 to 64.
        if (sample[25] > MaxVolume)
            return "sample " + std::to_string(i + 1) + " has volume " + std::to_string(sample[25]) +
                   ", past 64";
    }
    const unsigned songLength = data[SongLengthAt];
    if (songLength < 1 || songLength > Orders)
        return "song length " + std::to_string(songLength) + " is not 1 to 128";
    // The player reads every pattern the whole order list names.
    unsigned patterns = 0;
    // All 128 orders are checked, even those past the song length.
    for (std::size_t i = 0; i < Orders; ++i) {
        const unsigned p = data[OrdersAt + i];
        if (p >= 128) return "order " + std::to_string(i) + " names pattern " + std::to_string(p);
        // The pattern count is the highest pattern named plus one: if the highest is 5, six
        // patterns must follow the header, so needed = 1084 + 6 * 1024 = 7228 bytes.
        if (p + 1 > patterns) patterns = p + 1;
    }
    const std::size_t needed = HeaderBytes + patterns * PatternBytes;
    if (size < needed)
        return "cut inside its patterns (" + std::to_string(size) + " of at least " +
               std::to_string(needed) + " bytes)";
    // Sample lengths count 16-bit words. Without any sample there is nothing
    // to hear.
    std::size_t sampleBytes = 0;
    for (std::size_t i = 0; i < Samples; ++i)
        sampleBytes += 2 * std::size_t{Word(data + TitleBytes + i * SampleHeaderBytes + 22)};
    if (sampleBytes == 0) return "no sample data";
    return {};
}

bool IsModuleLoaderName(const char* name) {
    // Only an exact, case-sensitive match counts; a null name gives false.
    return name != nullptr && (std::strcmp(name, "Amiga Protracker/Compatible") == 0 ||
                               std::strcmp(name, "Startrekker") == 0);
}
