#include "replay.h"

#include <cstdio>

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
    if (!e || (!force && place < e->place)) return nullptr;
    return e;
}

void ReplayPlayer::Presented(const ReplayPresent& present) {
    const uint64_t index = compared_++;
    if (difference_) return;
    if (index >= replay_.trail.size())
        difference_ = ReplayDifference{index, std::nullopt, present};
    else if (!(replay_.trail[index] == present))
        difference_ = ReplayDifference{index, replay_.trail[index], present};
}

std::optional<ReplayDifference> ReplayPlayer::Difference() const {
    if (difference_) return difference_;
    if (compared_ < replay_.trail.size())
        return ReplayDifference{compared_, replay_.trail[compared_], std::nullopt};
    return std::nullopt;
}

std::string ReplayPresentText(const ReplayPresent& p) {
    char text[80];
    std::snprintf(text, sizeof text, "%lld ms %s %08x %08x", static_cast<long long>(p.timeMs),
                  PresentKindName(p.kind), p.screenCrc, p.paletteCrc);
    return text;
}

std::string ReplayPlayer::Verdict() const {
    const std::optional<ReplayDifference> d = Difference();
    if (!d) return "replay exact: " + std::to_string(compared_) + " presents match";
    return "replay differs at present " + std::to_string(d->index) + ": expected " +
           (d->expected ? ReplayPresentText(*d->expected) : "the end of the run") + ", got " +
           (d->actual ? ReplayPresentText(*d->actual) : "the end of the run");
}
