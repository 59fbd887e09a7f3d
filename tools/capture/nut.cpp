#include "nut.h"

#include <cassert>
#include <initializer_list>
#include <numeric>

namespace {

// Each packet starts with 'N', a second letter and six fixed bytes.
constexpr uint64_t MainStartcode = 0x4E4D7A561F5F04ADull;
constexpr uint64_t StreamStartcode = 0x4E5311405BF2F9DBull;
constexpr uint64_t SyncpointStartcode = 0x4E4BE4ADEECA4569ull;

// A frame code's flags: what the frame header holds.
constexpr uint64_t FlagKey = 1, FlagCodedPts = 8, FlagSizeMsb = 32, FlagChecksum = 64,
                   FlagInvalid = 8192;
using Fields = std::initializer_list<uint64_t>;
// Times are written whole, past this many low bits that a reader would take
// as relative to the last time.
constexpr int PtsShift = 14;

using Bytes = std::vector<uint8_t>;

// CRC-32 with the generator 0x04C11DB7, most significant bit first, from 0.
uint32_t Checksum(const uint8_t* data, std::size_t size) {
    uint32_t crc = 0;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= static_cast<uint32_t>(data[i]) << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = crc & 0x80000000u ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

void PutFixed(Bytes& out, uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// An unsigned number in 7-bit groups, most significant first, each but the
// last with its top bit set.
void PutV(Bytes& out, uint64_t value) {
    int groups = 1;
    while (groups < 10 && value >> (7 * groups)) ++groups;
    for (int i = groups - 1; i >= 0; --i)
        out.push_back(static_cast<uint8_t>((value >> (7 * i)) & 0x7F) | (i ? 0x80 : 0));
}

void PutChecksum(Bytes& out, std::size_t from) {
    PutFixed(out, Checksum(out.data() + from, out.size() - from), 4);
}

// A packet: its start code, the length of what follows, the body and the
// body's checksum. Bodies here stay within 4096 bytes, which need no
// checksum of the packet header itself.
void PutPacket(Bytes& out, uint64_t startcode, const Bytes& body) {
    assert(body.size() + 4 <= 4096);
    PutFixed(out, startcode, 8);
    PutV(out, body.size() + 4);
    const std::size_t from = out.size();
    out.insert(out.end(), body.begin(), body.end());
    PutChecksum(out, from);
}

} // namespace

NutStream::NutStream(int width, int height, int64_t timeNum, int64_t timeDen)
    // ffmpeg takes a time base only in lowest terms.
    : width_(width), height_(height), timeNum_(timeNum / std::gcd(timeNum, timeDen)),
      timeDen_(timeDen / std::gcd(timeNum, timeDen)) {}

void NutStream::PutHeaders(Bytes& out) const {
    static constexpr char Mark[] = "nut/multimedia container"; // with its 0 byte
    out.insert(out.end(), Mark, Mark + sizeof Mark);

    Bytes main;
    PutV(main, 3);     // version
    PutV(main, 1);     // streams
    PutV(main, 32768); // the most bytes between sync points, frames aside
    PutV(main, 1);     // time bases
    PutV(main, static_cast<uint64_t>(timeNum_));
    PutV(main, static_cast<uint64_t>(timeDen_));
    // The frame codes: 0 is a key frame of stream 0 whose header holds its
    // time, its size and a checksum; every other code is invalid ('N', which
    // starts packets, is skipped by the count).
    for (const uint64_t field :
         Fields{FlagKey | FlagCodedPts | FlagSizeMsb | FlagChecksum, 6ull, 0ull /*time delta*/,
                1ull /*size multiplier*/, 0ull /*stream*/, 0ull /*size*/, 0ull /*reserved*/,
                1ull /*codes*/})
        PutV(main, field);
    for (const uint64_t field : Fields{FlagInvalid, 6ull, 0ull, 0ull, 0ull, 0ull, 0ull, 254ull})
        PutV(main, field);
    PutV(main, 0); // no elision headers beyond the empty one
    PutPacket(out, MainStartcode, main);

    Bytes stream;
    PutV(stream, 0); // id
    PutV(stream, 0); // video
    PutV(stream, 4); // the pixel format's tag: packed red, green, blue
    for (const char c : {'R', 'G', 'B', '\x18'}) stream.push_back(static_cast<uint8_t>(c));
    PutV(stream, 0); // time base 0
    PutV(stream, PtsShift);
    PutV(stream, 1u << 20); // time between frames that a reader needs no checksum for
    PutV(stream, 0);        // no decoding delay
    PutV(stream, 0);        // no flags
    PutV(stream, 0);        // no codec data
    PutV(stream, static_cast<uint64_t>(width_));
    PutV(stream, static_cast<uint64_t>(height_));
    PutV(stream, 0); // the pixels' shape left unsaid, as with raw frames
    PutV(stream, 0);
    PutV(stream, 0); // colour space left unsaid
    PutPacket(out, StreamStartcode, stream);
}

std::vector<uint8_t> NutStream::FrameHeader(int64_t pts, std::size_t bytes) {
    Bytes out;
    if (offset_ == 0) {
        PutHeaders(out);
        offset_ = out.size();
    }
    const uint64_t syncpoint = offset_;
    const std::size_t syncStart = out.size();
    Bytes sync;
    PutV(sync, static_cast<uint64_t>(pts)); // in time base 0
    // How far back the last sync point is, in sixteens of bytes.
    PutV(sync, lastSyncpoint_ ? (syncpoint - lastSyncpoint_) / 16 : 0);
    PutPacket(out, SyncpointStartcode, sync);
    lastSyncpoint_ = syncpoint;

    const std::size_t frame = out.size();
    out.push_back(0); // frame code 0
    PutV(out, static_cast<uint64_t>(pts) + (uint64_t{1} << PtsShift));
    PutV(out, bytes);
    PutChecksum(out, frame);

    offset_ += out.size() - syncStart + bytes;
    return out;
}
