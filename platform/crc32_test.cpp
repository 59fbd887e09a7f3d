#include "crc32.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

uint32_t Bitwise(const uint8_t* p, std::size_t n) {
    uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return ~c;
}

std::vector<uint8_t> Noise(std::size_t n, uint32_t seed) {
    std::vector<uint8_t> bytes(n);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
    return bytes;
}

TEST(Crc32, IsTheUsualOne) {
    const std::string check = "123456789";
    EXPECT_EQ(Crc32Bytes(reinterpret_cast<const uint8_t*>(check.data()), check.size()),
              0xCBF43926u);
    EXPECT_EQ(Crc32Bytes(nullptr, 0), 0u);
}

// Eight bytes are taken at a time: every length and start around that,
// and a whole screen, against the CRC computed bit by bit.
TEST(Crc32, MatchesTheBitwiseOneAtAnyLengthAndStart) {
    const std::vector<uint8_t> bytes = Noise(64000 + 16, 12345);
    for (std::size_t start = 0; start < 8; ++start)
        for (std::size_t n = 0; n <= 40; ++n)
            EXPECT_EQ(Crc32Bytes(&bytes[start], n), Bitwise(&bytes[start], n)) << start << " " << n;
    EXPECT_EQ(Crc32Bytes(&bytes[3], 64000), Bitwise(&bytes[3], 64000));
}

// A screen read again after changes of every shape: each reading equals the
// CRC of the whole buffer.
TEST(Crc32, ChangingFrameReadsAsAWholeOne) {
    constexpr std::size_t Size = 64000;
    std::vector<uint8_t> screen = Noise(Size, 7);
    const std::vector<uint8_t> other = Noise(Size, 99);
    struct Span {
        std::size_t from, to; // bytes [from, to) all change
    };
    const struct {
        const char* what;
        std::vector<Span> spans;
    } changes[] = {
        {"nothing", {}},
        {"the first byte", {{0, 1}}},
        {"the last byte", {{Size - 1, Size}}},
        {"one byte in the middle", {{31999, 32000}}},
        {"a span across word edges", {{1003, 1030}}},
        {"two bytes far apart", {{5, 6}, {Size - 3, Size - 2}}},
        {"everything", {{0, Size}}},
        {"a band of rows", {{40 * 320, 160 * 320 + 17}}},
        {"the last seven bytes", {{Size - 7, Size}}},
    };
    FrameCrc32 crc(320, 200);
    EXPECT_EQ(crc.Of(screen.data()), Crc32Bytes(screen.data(), Size));
    for (const auto& c : changes) {
        for (const Span& span : c.spans)
            for (std::size_t i = span.from; i < span.to; ++i) screen[i] ^= other[i] | 1;
        EXPECT_EQ(crc.Of(screen.data()), Crc32Bytes(screen.data(), Size)) << c.what;
    }
    // A change undone reads as before it.
    const uint32_t before = crc.Of(screen.data());
    screen[123] ^= 1;
    EXPECT_NE(crc.Of(screen.data()), before);
    screen[123] ^= 1;
    EXPECT_EQ(crc.Of(screen.data()), before);
}

} // namespace
