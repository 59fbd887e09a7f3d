/*
 * Records a run's inputs and present points through ReplayRecorder, and checks a played run
 * against a replay through ReplayPlayer. The recorder merges keys seen at the same place into one
 * event, keeps every present in the trail and notes how the sound driver's question was answered.
 * The player hands out events in order: Due finds the next one and Taken consumes it. It compares
 * each present either with the full trail, one by one, or, for a sparse replay, with per-stretch
 * CRCs of the presents' byte records plus a running digest of them all. Only the first difference
 * is kept; Difference and Verdict report it, or a mismatch that only shows once the run has ended.
 */
#include "replay.h"

#include <cstdio>

#include "crc32.h"

void ReplayRecorder::Took(ReplayEvent event) {
    // Keys the demo first sees at the same look are one event.
    if (event.kind == ReplayEvent::Kind::Keys && !replay_.events.empty()) {
        ReplayEvent& last = replay_.events.back();
        if (last.kind == ReplayEvent::Kind::Keys && last.place == event.place) {
            last.values.insert(last.values.end(), event.values.begin(), event.values.end());
            return;
        }
    }
    replay_.events.push_back(std::move(event));
}

void ReplayRecorder::SoundQuestion(bool open, uint64_t keysRead) {
    // Opening notes how many keys had been read, so that closing can tell whether the question
    // itself consumed any. For example, opened at 12 keys read and closed at 13: Asked with answer
    // key 13, the 13th key value of the whole run.
    if (open) {
        keysAtQuestion_ = keysRead;
        // Until the question is answered, the run was ended while it was open.
        replay_.sound = {ReplaySound::Kind::Asked, 0, 0};
        return;
    }
    if (keysRead != keysAtQuestion_) {
        // The last key the question read is the one that answered it.
        replay_.sound = {ReplaySound::Kind::Asked, 0, keysRead};
    } else if (const std::optional<int> choice = ActiveMachine().SoundChoice()) {
        replay_.sound = {ReplaySound::Kind::Given, *choice, 0};
    } else {
        // No one at the keyboard, or no output to ask about.
        replay_.sound = {ReplaySound::Kind::Default, 0, 0};
    }
}

std::optional<int> ReplayPlayer::SoundChoice() const {
    if (replay_.sound.kind == ReplaySound::Kind::Given) return replay_.sound.choice;
    return std::nullopt;
}

bool ReplayPlayer::PersonAtKeyboard() const {
    return replay_.sound.kind == ReplaySound::Kind::Asked;
}

const ReplayEvent* ReplayPlayer::NextEvent() const {
    return EventsLeft() ? &replay_.events[next_] : nullptr;
}

const ReplayEvent* ReplayPlayer::Due(ReplayPlace place, bool force) {
    const ReplayEvent* e = NextEvent();
    // Without force, an event is due once place is no longer less than the event's recorded place.
    // Events are only looked at here; Taken moves on to the next.
    if (!e || (!force && place < e->place)) return nullptr;
    return e;
}

void ReplayPlayer::Presented(const ReplayPresent& present) {
    // compared_ counts every present, even after a difference, so the verdict can tell how far the
    // played run went.
    const uint64_t index = compared_++;
    if (difference_) return;
    if (replay_.Sparse()) {
        CheckSparse(present);
        return;
    }
    // A present past the recorded trail means the played run went on beyond the recorded end;
    // expected stays empty.
    if (index >= replay_.trail.size())
        difference_ = ReplayDifference{index, std::nullopt, present, false, std::nullopt};
    else if (!(replay_.trail[index] == present))
        difference_ = ReplayDifference{index, replay_.trail[index], present, false, std::nullopt};
}

void ReplayPlayer::CheckSparse(const ReplayPresent& present) {
    // The digest takes every present in turn. Difference compares it with the replay's digest once
    // all stretches have matched.
    digest_ = DigestAdd(digest_, present);
    // Every stretch has already matched, so this present lies past the recorded end.
    if (stretch_ == replay_.stretches.size()) {
        difference_ = ReplayDifference{compared_ - 1, std::nullopt, present, true, std::nullopt};
        return;
    }
    const ReplayStretch& s = replay_.stretches[stretch_];
    // The first present of a stretch sets its played start time, which Named uses when the replay
    // knows no times.
    if (records_.empty()) stretchFromMs_ = present.timeMs;
    stretchToMs_ = present.timeMs;
    AppendPresentRecord(records_, present);
    // compared_ was incremented before this call, so compared_ - stretchFirst_ is the number of
    // this stretch's presents seen so far, this one included.
    if (compared_ - stretchFirst_ < s.presents) return;
    const uint32_t crc =
        Crc32Bytes(reinterpret_cast<const uint8_t*>(records_.data()), records_.size());
    records_.clear();
    // Only the low stretchCrcBits bits are compared. With 16 bits (a link), a played CRC of
    // 1234abcd matches a stored abcd. The 32 case avoids shifting a 32-bit one by 32.
    const uint32_t kept = replay_.stretchCrcBits >= 32 ? ~0u : (1u << replay_.stretchCrcBits) - 1;
    if (((crc ^ s.crc) & kept) != 0) {
        difference_ = ReplayDifference{stretchFirst_, std::nullopt, std::nullopt, true, Named(s)};
        return;
    }
    ++stretch_;
    // The next stretch begins with the next present.
    stretchFirst_ = compared_;
}

ReplayStretch ReplayPlayer::Named(const ReplayStretch& s) const {
    // Known, or none of it was played.
    if (s.fromMs >= 0 || compared_ == stretchFirst_) return s;
    // A link's stretches carry fromMs -1, so the verdict gets the start and end times as played
    // instead.
    ReplayStretch named = s;
    named.fromMs = stretchFromMs_;
    named.toMs = stretchToMs_;
    return named;
}

std::optional<ReplayDifference> ReplayPlayer::Difference() const {
    // A stored difference wins. Otherwise, a sparse run that played fewer presents than recorded
    // ended inside stretch_, and a full run that played fewer presents than its trail ended early.
    if (difference_) return difference_;
    if (replay_.Sparse()) {
        // Ended inside a stretch, or every stretch matched but the digest did not.
        if (compared_ < presents_)
            return ReplayDifference{compared_, std::nullopt, std::nullopt, true,
                                    Named(replay_.stretches[stretch_])};
        if (digest_ != replay_.digest)
            return ReplayDifference{0, std::nullopt, std::nullopt, true, std::nullopt};
        return std::nullopt;
    }
    if (compared_ < replay_.trail.size())
        return ReplayDifference{compared_, replay_.trail[compared_], std::nullopt, false,
                                std::nullopt};
    return std::nullopt;
}

std::string ReplayPresentText(const ReplayPresent& p) {
    char text[80];
    std::snprintf(text, sizeof text, "%lld ms %s %08x %08x", static_cast<long long>(p.timeMs),
                  PresentKindName(p.kind), p.screenCrc, p.paletteCrc);
    return text;
}

namespace {

// Virtual milliseconds as seconds: "20.014 s".
std::string Seconds(int64_t ms) {
    // %03lld pads the milliseconds, so 20005 gives "20.005 s".
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%03lld s", static_cast<long long>(ms / 1000),
                  static_cast<long long>(ms % 1000));
    return text;
}

} // namespace

std::string ReplayPlayer::Verdict() const {
    const std::optional<ReplayDifference> d = Difference();
    if (!d) return "replay exact: " + std::to_string(compared_) + " presents match";
    if (d->sparse && d->stretch) {
        const ReplayStretch& s = *d->stretch;
        // A stretch that differs is named by its first present; a run that
        // ended inside one, by where it ended.
        const bool ended = d->index == compared_;
        const uint64_t first = ended ? stretchFirst_ : d->index;
        std::string text =
            "replay differs in the stretch " +
            (s.fromMs >= 0 ? "from " + Seconds(s.fromMs) + " to " + Seconds(s.toMs) + " " : "") +
            "(presents " + std::to_string(first) + " to " + std::to_string(first + s.presents - 1) +
            ")";
        if (ended) text += ": the run ended after " + std::to_string(compared_) + " presents";
        return text;
    }
    if (d->sparse && d->actual)
        return "replay differs after the recorded end" +
               (replay_.LastPresentMs() >= 0 ? " at " + Seconds(replay_.LastPresentMs()) : "") +
               ": the run went on, present " + std::to_string(d->index) + " " +
               ReplayPresentText(*d->actual);
    if (d->sparse)
        return "replay differs: each stretch matches its check, the digest of the whole run "
               "does not";
    return "replay differs at present " + std::to_string(d->index) + ": expected " +
           (d->expected ? ReplayPresentText(*d->expected) : "the end of the run") + ", got " +
           (d->actual ? ReplayPresentText(*d->actual) : "the end of the run");
}
