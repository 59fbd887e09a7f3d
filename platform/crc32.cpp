#include "crc32.h"

#include <array>
#include <bit>
#include <cstring>

#include "frame_diff.h"

namespace {

constexpr uint32_t Polynomial = 0xEDB88320u; // reflected, as zlib's

// A register (or a polynomial modulo the CRC's, bit-reflected: x^0 is the
// top bit) times x: one step of the CRC over a zero bit.
constexpr uint32_t TimesX(uint32_t v) {
    return v & 1 ? (v >> 1) ^ Polynomial : v >> 1;
}

// Slicing by eight: Tables()[k][b] is the CRC of byte b followed by k zero
// bytes, so eight bytes are folded in at once with independent lookups.
// Made at the first use rather than compiled in: 8 KB less for the page to
// download.
using SliceTables = std::array<std::array<uint32_t, 256>, 8>;
SliceTables MakeTables() {
    SliceTables t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = TimesX(c);
        t[0][i] = c;
    }
    for (std::size_t k = 1; k < 8; ++k)
        for (uint32_t i = 0; i < 256; ++i) t[k][i] = t[0][t[k - 1][i] & 0xFF] ^ (t[k - 1][i] >> 8);
    return t;
}
const SliceTables& Tables() {
    static const SliceTables tables = MakeTables();
    return tables;
}

// Four bytes as a little-endian number: one load on the machines we build for.
uint32_t Little32(const uint8_t* p) {
    if constexpr (std::endian::native == std::endian::little) {
        uint32_t word;
        std::memcpy(&word, p, sizeof word);
        return word;
    }
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// The bytes a CRC reads: a buffer, or the difference of two.
struct Plain {
    const uint8_t* p;
    uint32_t Word(std::size_t i) const { return Little32(p + i); }
    uint8_t Byte(std::size_t i) const { return p[i]; }
};
struct Difference {
    const uint8_t *a, *b;
    uint32_t Word(std::size_t i) const { return Little32(a + i) ^ Little32(b + i); }
    uint8_t Byte(std::size_t i) const { return a[i] ^ b[i]; }
};

// The CRC register after n more bytes, without the inversions at the start
// and the end.
template <typename Bytes> uint32_t Update(uint32_t crc, std::size_t n, Bytes bytes) {
    const SliceTables& t = Tables();
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const uint32_t a = crc ^ bytes.Word(i);
        const uint32_t b = bytes.Word(i + 4);
        crc = t[7][a & 0xFF] ^ t[6][a >> 8 & 0xFF] ^ t[5][a >> 16 & 0xFF] ^ t[4][a >> 24] ^
              t[3][b & 0xFF] ^ t[2][b >> 8 & 0xFF] ^ t[1][b >> 16 & 0xFF] ^ t[0][b >> 24];
    }
    for (; i < n; ++i) crc = t[0][(crc ^ bytes.Byte(i)) & 0xFF] ^ (crc >> 8);
    return crc;
}

// Polynomials modulo the CRC's, bit-reflected: a times b.
constexpr uint32_t MultiplyModP(uint32_t a, uint32_t b) {
    uint32_t product = 0;
    for (uint32_t bit = 1u << 31; bit != 0; bit >>= 1) {
        if (a & bit) product ^= b;
        b = TimesX(b);
    }
    return product;
}

// Squares[k] is x^(2^k) modulo the polynomial.
constexpr std::array<uint32_t, 64> MakeSquares() {
    std::array<uint32_t, 64> s{};
    s[0] = 1u << 30; // x
    for (std::size_t k = 1; k < s.size(); ++k) s[k] = MultiplyModP(s[k - 1], s[k - 1]);
    return s;
}
constexpr auto Squares = MakeSquares();

// What n zero bytes multiply the register by: x^(8n).
uint32_t ZerosFactor(std::size_t n) {
    uint32_t factor = 1u << 31; // 1
    for (std::size_t k = 3; n != 0; n >>= 1, ++k)
        if (n & 1) factor = MultiplyModP(Squares[k % Squares.size()], factor);
    return factor;
}

// One factor applied many times (the zeros between two rows' parts): its
// products with each nibble of a register, so that a product is eight
// lookups rather than a loop over 32 bits.
class Multiplier {
  public:
    explicit Multiplier(uint32_t factor) {
        // times[k] is factor times x^k; bit 31 - k of a register stands for x^k.
        std::array<uint32_t, 32> times{};
        times[0] = factor;
        for (std::size_t k = 1; k < 32; ++k) times[k] = TimesX(times[k - 1]);
        for (int j = 0; j < 8; ++j) {
            nibbles_[j][0] = 0;
            for (int n = 1; n < 16; ++n)
                nibbles_[j][n] = nibbles_[j][n & (n - 1)] ^
                                 times[31 - 4 * j - std::countr_zero(static_cast<unsigned>(n))];
        }
    }
    uint32_t operator()(uint32_t r) const {
        uint32_t product = 0;
        for (int j = 0; j < 8; ++j) product ^= nibbles_[j][r >> 4 * j & 15];
        return product;
    }

  private:
    uint32_t nibbles_[8][16];
};

} // namespace

uint32_t Crc32Bytes(const uint8_t* data, std::size_t size) {
    return ~Update(0xFFFFFFFFu, size, Plain{data});
}

uint32_t FrameCrc32::Of(const uint8_t* frame) {
    const std::size_t size = last_.size();
    uint8_t* const last = last_.data();
    if (!read_) {
        read_ = true;
        std::memcpy(last, frame, size);
        return crc_ = Crc32Bytes(frame, size);
    }
    const PixelRect r = ChangedRect(last, frame, width_, height_);
    if (r.Empty()) return crc_;
    // The CRC of the difference from the rectangle's first byte on (the
    // zeros before it leave the register at zero): each row's part, then
    // the zeros from there to the next row's part, and after the last row
    // to the end.
    const Multiplier toNextRow(ZerosFactor(static_cast<std::size_t>(width_ - r.width)));
    uint32_t difference = 0;
    std::size_t at = static_cast<std::size_t>(r.y) * width_ + r.x;
    for (int y = 0; y < r.height; ++y, at += width_) {
        if (y > 0) difference = toNextRow(difference);
        difference = Update(difference, r.width, Difference{last + at, frame + at});
        std::memcpy(last + at, frame + at, r.width);
    }
    const std::size_t end = at - width_ + r.width;
    return crc_ ^= MultiplyModP(ZerosFactor(size - end), difference);
}
