// The replay file: everything that steers a run of the demo (the sound
// answer, and each key with the place in the run where the demo took it)
// and a check of every present point, as a small text file a person can
// read. The check is sparse (a CRC of each stretch of at most ten virtual
// seconds and a digest of the whole run) or, where a present must be
// pinned, the full trail of each present point. Every backend records one through the same code
// (replay.h); the capture tool plays one back on its virtual clock. HACKING.md describes the
// format.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform.h"

// The version this program writes; it reads this and every older one.
inline constexpr int ReplayVersion = 2;

// A stretch of the sparse check holds the present points from its first up
// to, not including, the first one this many virtual milliseconds later.
inline constexpr int64_t ReplayStretchMs = 10'000;

// The longest run a replay may describe, in virtual milliseconds: a day.
inline constexpr int64_t MaxReplayMs = 24LL * 60 * 60 * 1000;

// Where in a run something happened: after this many present points, and
// this many looks at the keyboard since the last of them (a look: each
// KeyWaiting, GetKey and console line, and the end of each wait for a key).
// The demo sees the keyboard only at looks, so a key delivered at the same
// look is seen exactly as it was.
struct ReplayPlace {
    uint32_t presents = 0;
    uint32_t looks = 0;
    friend auto operator<=>(const ReplayPlace&, const ReplayPlace&) = default;
};

struct ReplayEvent {
    enum class Kind {
        Keys,  // these key values entered the queue
        Break, // the break key (Ctrl+C)
        Close, // the machine ended the run as the break key does (its window closed)
    };
    Kind kind = Kind::Keys;
    int64_t timeNs = 0; // the virtual clock at that place
    ReplayPlace place;
    std::vector<uint8_t> values; // Keys: as the BIOS gives them
};

// One present point of the check trail, as presents.tsv lists it.
struct ReplayPresent {
    int64_t timeMs = 0;
    PresentKind kind = PresentKind::Copy;
    uint32_t screenCrc = 0;
    uint32_t paletteCrc = 0;
    friend bool operator==(const ReplayPresent&, const ReplayPresent&) = default;
};

// How the sound driver's question was answered.
struct ReplaySound {
    enum class Kind {
        Given,   // ahead of time (tarnwick --sound): choice
        Asked,   // by keys; answerKey is the key value (counted from 1) that answered
        Default, // no one at the keyboard: the default was taken
    };
    Kind kind = Kind::Default;
    int choice = 0;         // Given: the output's number from 1, 0 for no sound
    uint64_t answerKey = 0; // Asked: 0 when the run ended before an answer
    friend bool operator==(const ReplaySound&, const ReplaySound&) = default;
};

// Present points checked as one.
struct ReplayStretch {
    // The times of its first and last present point; -1 when not known (a
    // link carries only the counts).
    int64_t fromMs = 0, toMs = 0;
    uint32_t presents = 0;
    uint32_t crc = 0; // CRC-32 of its presents' records (PresentRecordBytes)
    friend bool operator==(const ReplayStretch&, const ReplayStretch&) = default;
};

struct Replay {
    ReplaySound sound;
    std::vector<ReplayEvent> events;
    // Every present point (a recorded run, a file with a full trail) or none
    // (a file with the sparse check: stretches and digest).
    std::vector<ReplayPresent> trail;
    std::vector<ReplayStretch> stretches;
    // How much of each stretch's CRC is kept: 32 bits in a file, 16 in a
    // link (the stretch's CRC only says where; the digest says whether).
    int stretchCrcBits = 32;
    uint64_t digest = 0; // TrailDigest of every present point
    int exitCode = 0;
    // The run was ended from outside (a signal): a replay ends after the
    // trail's last present, with the same exit code.
    bool cut = false;
    // How long the window held the closing screen after the run, until the
    // key or close that ended it, in milliseconds; -1 when it was not held
    // (files and links from before it was recorded say nothing).
    int64_t heldMs = -1;

    // The sparse check stands for the trail.
    bool Sparse() const { return trail.empty() && !stretches.empty(); }
    uint64_t Presents() const;
    // The time of the last present point (the run's length); -1 when there is
    // none or it is not known.
    int64_t LastPresentMs() const;
    // Whether the run's sound answer let the music play.
    bool PlaysMusic() const;
};

// One present point as the checks read it: 17 bytes, little-endian (the
// time in milliseconds, the kind, the screen's and the palette's CRC).
void AppendPresentRecord(std::string& to, const ReplayPresent& p);
// The sparse check of a trail.
std::vector<ReplayStretch> TrailStretches(const std::vector<ReplayPresent>& trail);
// FNV-1a, 64 bits, of every present's record: a differing present that a
// stretch's CRC happened to miss still changes it.
inline constexpr uint64_t DigestStart = 0xcbf29ce484222325ull;
uint64_t DigestAdd(uint64_t digest, const ReplayPresent& p);
uint64_t TrailDigest(const std::vector<ReplayPresent>& trail);

// What a written replay checks each run by.
enum class ReplayTrail {
    Sparse, // a CRC of each stretch and a digest of the whole run
    Full,   // each present point (a replay made from a sparse one stays sparse)
};

// The file's text.
std::string FormatReplay(const Replay& replay, ReplayTrail trail = ReplayTrail::Sparse);

// Reads a replay file's text, of this version or an older one (a UTF-8
// byte-order mark before it is skipped). Returns nullopt and a message
// naming the line ("line 7: ...") when it is damaged, truncated or of a
// newer version.
std::optional<Replay> ParseReplay(std::string_view text, std::string& error);

// Reads and parses the replay file at path (UTF-8). Returns nullopt and a
// message ("the replay NAME is damaged: line 7: ...") when it is missing,
// unreadable, too large to be a run, or refused by ParseReplay. Only a
// regular file is read: nothing waits on a FIFO.
std::optional<Replay> LoadReplay(const std::string& path, std::string& error);

// The replay as a link carries it: the sound answer, the events, the end and
// the sparse check (each stretch's count and its CRC cut to 16 bits, the
// digest whole) packed as bytes and written in base64url (A-Z a-z 0-9 - _,
// no padding): a few hundred characters for a walk of the demo. Each
// event's time is its retrace tick (counted from the last event's, against
// the present points between them) and, off a tick, the nanoseconds past
// it. A sparse replay made from a link names a stretch by the played times.
std::string ReplayLinkCode(const Replay& replay);
// Reads a link's code back; nullopt and the reason when it is damaged.
std::optional<Replay> ParseReplayLinkCode(std::string_view code, std::string& error);

// The key values as the file writes them ("space", "+", "f1", "alt-x"), and back.
std::string KeyValuesText(const std::vector<uint8_t>& values);
std::optional<std::vector<uint8_t>> ParseKeyValues(std::string_view text);
