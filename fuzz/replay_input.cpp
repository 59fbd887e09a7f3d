// The replay file's reader, driven by one input as the file's text and
// checked against what it must have made of it.

#include <string>

#include "fuzz_inputs.h"
#include "replay_file.h"

std::string RunReplayInput(const uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string error;
    // The same bytes as a link's code: refused with a reason, or a replay
    // whose code reads back the same.
    if (const auto linked = ParseReplayLinkCode(text, error)) {
        const std::string code = ReplayLinkCode(*linked);
        const auto again = ParseReplayLinkCode(code, error);
        if (!again || ReplayLinkCode(*again) != code) return "a link's code read differently";
        if (!ParseReplay(FormatReplay(*linked), error))
            return "a link's replay refused as a file: " + error;
    } else if (error.rfind("the link is damaged: ", 0) != 0) {
        return "a link refused without a reason: " + error;
    }
    const auto replay = ParseReplay(text, error);
    if (!replay)
        return error.rfind("line ", 0) == 0 ? "" : "refused without naming a line: " + error;
    // What was read is a run: times and places forward, keys of the BIOS's
    // shape, places within the trail.
    for (std::size_t i = 0; i < replay->events.size(); ++i) {
        const ReplayEvent& e = replay->events[i];
        if (e.timeNs < 0 || e.timeNs > MaxReplayMs * 1'000'000)
            return "an event's time out of range";
        if (e.place.presents > replay->Presents()) return "an event after the trail";
        if ((e.kind == ReplayEvent::Kind::Keys) == e.values.empty()) return "an event's keys";
        if (i && (e.timeNs < replay->events[i - 1].timeNs || e.place < replay->events[i - 1].place))
            return "events going backwards";
    }
    for (std::size_t i = 1; i < replay->trail.size(); ++i)
        if (replay->trail[i].timeMs < replay->trail[i - 1].timeMs)
            return "the trail going backwards";
    // The sparse check: stretches forward, none ten seconds or longer, none empty.
    if (!replay->trail.empty() && !replay->stretches.empty()) return "both a trail and checks";
    for (std::size_t i = 0; i < replay->stretches.size(); ++i) {
        const ReplayStretch& c = replay->stretches[i];
        if (c.presents == 0 || c.toMs < c.fromMs || c.toMs - c.fromMs >= ReplayStretchMs)
            return "a stretch out of shape";
        if (i && c.fromMs <= replay->stretches[i - 1].toMs) return "stretches going backwards";
    }
    // Written again, it reads the same (a full trail stays one).
    const std::string again = FormatReplay(*replay, ReplayTrail::Full);
    const auto back = ParseReplay(again, error);
    if (!back) return "its own text refused: " + error;
    if (FormatReplay(*back, ReplayTrail::Full) != again || back->trail != replay->trail ||
        back->stretches != replay->stretches ||
        (replay->Sparse() && back->digest != replay->digest) ||
        back->events.size() != replay->events.size() || !(back->sound == replay->sound) ||
        back->exitCode != replay->exitCode)
        return "its own text read differently";
    return "";
}
