// The parsers of tarnwick-capture's option values, each driven by one input
// as the text of its option and checked against what the value must mean.

#include <cctype>
#include <string>

#include "capture_options.h"
#include "fuzz_inputs.h"

namespace {

// The bytes as text, with the length taken from size so that zero bytes stay in the string.
std::string Text(const uint8_t* data, std::size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

// The items of a schedule as the parser splits it: runs of non-space.
std::vector<std::string> Items(const std::string& text) {
    std::vector<std::string> items;
    std::string item;
    // The appended space ends the last run, so "10:5 20:6" gives the items "10:5" and "20:6".
    for (char c : text + ' ') {
        if (std::isspace(static_cast<unsigned char>(c))) {
            if (!item.empty()) items.push_back(item);
            item.clear();
        } else {
            item += c;
        }
    }
    return items;
}

} // namespace

std::string RunKeyScheduleInput(const uint8_t* data, std::size_t size) {
    const std::string text = Text(data, size);
    std::string error;
    const auto keys = ParseCaptureKeys(text, error);
    // A refusal passes only if it comes with a non-empty error.
    if (!keys) return error.empty() ? "refused without a reason" : "";
    const std::vector<std::string> items = Items(text);
    if (keys->size() != items.size())
        return std::to_string(items.size()) + " items gave " + std::to_string(keys->size()) +
               " keys";
    int64_t last = 0;
    for (std::size_t i = 0; i < keys->size(); ++i) {
        const ScheduledKey& k = (*keys)[i];
        // The part before the first colon, or the whole item when there is none.
        const std::string time = items[i].substr(0, items[i].find(':'));
        // Leading zeros are dropped but the last character is kept, so "007" compares as "7" and
        // "000" as "0".
        if (std::to_string(k.timeMs) !=
            time.substr(std::min(time.find_first_not_of('0'), time.size() - 1)))
            return "item \"" + items[i] + "\" has time " + std::to_string(k.timeMs);
        // Times must never go down and must stay within MaxVirtualMs.
        if (k.timeMs < last || k.timeMs > MaxVirtualMs)
            return "time " + std::to_string(k.timeMs) + " accepted after " + std::to_string(last);
        last = k.timeMs;
        // A break carries no values; any other key carries either one non-zero value, or a zero
        // followed by a non-zero value.
        const bool shaped =
            k.isBreak ? k.values.empty()
                      : (k.values.size() == 1 && k.values[0] != 0) ||
                            (k.values.size() == 2 && k.values[0] == 0 && k.values[1] != 0);
        if (!shaped) return "item \"" + items[i] + "\" gave a key of no BIOS shape";
    }
    return "";
}

std::string RunFrameListInput(const uint8_t* data, std::size_t size) {
    const std::string text = Text(data, size);
    FrameList list;
    if (!FrameList::Parse(text, list)) return "";
    // Only the exact text "all" may read as the whole list.
    if (list.IsAll()) return text == "all" ? "" : "\"" + text + "\" read as all";
    // Sorted, disjoint and merged ranges, which Contains agrees with.
    std::string again;
    // Starting at -2 lets a first range begin at 0, since 0 <= -1 is false; a range starting right
    // after the previous one, as 6-8 after 3-5, should have been merged, so it is refused.
    int64_t previousEnd = -2;
    for (const auto& [first, last] : list.Ranges()) {
        if (first < 0 || last < first || first <= previousEnd + 1)
            return "range " + std::to_string(first) + "-" + std::to_string(last) +
                   " after one ending at " + std::to_string(previousEnd);
        // Both ends must be in the list and both neighbours out; the guards skip the neighbour
        // below 0 and above INT32_MAX.
        if (!list.Contains(first) || !list.Contains(last) ||
            (first > 0 && list.Contains(first - 1)) ||
            (last < INT32_MAX && list.Contains(last + 1)))
            return "Contains disagrees with range " + std::to_string(first) + "-" +
                   std::to_string(last);
        previousEnd = last;
        // The ranges written back out as "first-last" joined by commas, for example "1-3,7-7".
        if (!again.empty()) again += ',';
        again += std::to_string(first);
        again += '-';
        again += std::to_string(last);
    }
    // Every number the text names is in the list.
    std::string number;
    // The trailing comma ends the last run of digits, so "2-4" checks both 2 and 4.
    for (char c : text + ',') {
        if (c >= '0' && c <= '9') {
            number += c;
            continue;
        }
        if (!number.empty() && !list.Contains(static_cast<int>(std::stoll(number))))
            return "\"" + text + "\" names " + number + " but does not contain it";
        number.clear();
    }
    // The ranges written out read back the same.
    FrameList reread;
    if (!FrameList::Parse(again, reread) || reread.Ranges() != list.Ranges())
        return "\"" + again + "\" does not read back as itself";
    return "";
}

std::string RunVideoSizeInput(const uint8_t* data, std::size_t size) {
    const std::string text = Text(data, size);
    int width = -1, height = -1;
    if (!ParseVideoSize(text, width, height)) return "";
    // An accepted size is even on both sides, 16 to 7680 wide and 16 to 4320 high.
    if (width < 16 || height < 16 || width > 7680 || height > 4320 || width % 2 || height % 2)
        return "\"" + text + "\" accepted as " + std::to_string(width) + "x" +
               std::to_string(height);
    int w = 0, h = 0;
    // Written as "WxH", for example "640x480", the size must read back as the same two numbers.
    if (!ParseVideoSize(std::to_string(width) + "x" + std::to_string(height), w, h) || w != width ||
        h != height)
        return "\"" + text + "\" does not read back as itself";
    return "";
}
