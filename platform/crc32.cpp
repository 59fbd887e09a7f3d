#include "crc32.h"

#include <array>
#include <cstring>

namespace {

constexpr uint32_t Polynomial = 0xEDB88320u; // reflected, as zlib's

// Slicing by eight: Tables[k][b] is the CRC of byte b followed by k zero
// bytes, so eight bytes are folded in at once with independent lookups.
constexpr std::array<std::array<uint32_t, 256>, 8> MakeTables() {
    std::array<std::array<uint32_t, 256>, 8> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = c & 1 ? Polynomial ^ (c >> 1) : c >> 1;
        t[0][i] = c;
    }
    for (std::size_t k = 1; k < 8; ++k)
        for (uint32_t i = 0; i < 256; ++i) t[k][i] = t[0][t[k - 1][i] & 0xFF] ^ (t[k - 1][i] >> 8);
    return t;
}
constexpr auto Tables = MakeTables();

// The CRC register after n more bytes, each byte given by byte(i), without
// the inversions at the start and the end.
template <typename Byte> uint32_t Update(uint32_t crc, std::size_t n, Byte byte) {
    const auto& t = Tables;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const uint32_t a = crc ^ (uint32_t{byte(i)} | uint32_t{byte(i + 1)} << 8 |
                                  uint32_t{byte(i + 2)} << 16 | uint32_t{byte(i + 3)} << 24);
        const uint32_t b = uint32_t{byte(i + 4)} | uint32_t{byte(i + 5)} << 8 |
                           uint32_t{byte(i + 6)} << 16 | uint32_t{byte(i + 7)} << 24;
        crc = t[7][a & 0xFF] ^ t[6][a >> 8 & 0xFF] ^ t[5][a >> 16 & 0xFF] ^ t[4][a >> 24] ^
              t[3][b & 0xFF] ^ t[2][b >> 8 & 0xFF] ^ t[1][b >> 16 & 0xFF] ^ t[0][b >> 24];
    }
    for (; i < n; ++i) crc = t[0][(crc ^ byte(i)) & 0xFF] ^ (crc >> 8);
    return crc;
}

// Polynomials modulo the CRC's, bit-reflected (x^0 is the top bit): a times b.
constexpr uint32_t MultiplyModP(uint32_t a, uint32_t b) {
    uint32_t product = 0;
    for (uint32_t bit = 1u << 31; bit != 0; bit >>= 1) {
        if (a & bit) product ^= b;
        b = b & 1 ? (b >> 1) ^ Polynomial : b >> 1;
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

// The register after n zero bytes: times x^(8n).
uint32_t AfterZeros(uint32_t crc, std::size_t n) {
    for (std::size_t k = 3; n != 0; n >>= 1, ++k)
        if (n & 1) crc = MultiplyModP(Squares[k % Squares.size()], crc);
    return crc;
}

// Eight bytes at a time: the index of the first difference in [from, to), or to.
std::size_t FirstDifference(const uint8_t* a, const uint8_t* b, std::size_t from, std::size_t to) {
    std::size_t i = from;
    for (; i + 8 <= to; i += 8) {
        uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        if (x != y) break;
    }
    while (i < to && a[i] == b[i]) ++i;
    return i;
}

// One past the last difference in [from, to), or from.
std::size_t EndOfDifferences(const uint8_t* a, const uint8_t* b, std::size_t from, std::size_t to) {
    std::size_t i = to;
    for (; i >= from + 8; i -= 8) {
        uint64_t x, y;
        std::memcpy(&x, a + i - 8, 8);
        std::memcpy(&y, b + i - 8, 8);
        if (x != y) break;
    }
    while (i > from && a[i - 1] == b[i - 1]) --i;
    return i;
}

} // namespace

uint32_t Crc32Bytes(const uint8_t* data, std::size_t size) {
    return ~Update(0xFFFFFFFFu, size, [data](std::size_t i) -> uint8_t { return data[i]; });
}

uint32_t ChangingCrc32::Of(const uint8_t* data) {
    const std::size_t size = last_.size();
    uint8_t* const last = last_.data();
    if (!read_) {
        read_ = true;
        std::memcpy(last, data, size);
        return crc_ = Crc32Bytes(data, size);
    }
    const std::size_t first = FirstDifference(last, data, 0, size);
    if (first == size) return crc_;
    const std::size_t end = EndOfDifferences(last, data, first, size);
    const uint32_t difference = Update(0, end - first, [&](std::size_t i) -> uint8_t {
        return last[first + i] ^ data[first + i];
    });
    crc_ ^= AfterZeros(difference, size - end);
    std::memcpy(last + first, data + first, end - first);
    return crc_;
}
