// Bytes from a terminal in raw mode through the key decoder, then a pause
// (Flush), as the window machine feeds it: nothing may stay pending, every
// Ctrl+C byte is the break key whatever sequence it cuts into, no more keys
// come out than bytes went in (an Esc [ cut short gives two), and every key
// without a character has a scan code the BIOS gives.

#include <set>

#include "fuzz_inputs.h"
#include "keys.h"

namespace {

const std::set<uint8_t>& KnownScanCodes() {
    static const std::set<uint8_t> codes = [] {
        std::set<uint8_t> s{ScanCode::ShiftTab, ScanCode::Home,   ScanCode::Up,    ScanCode::PageUp,
                            ScanCode::Left,     ScanCode::Right,  ScanCode::End,   ScanCode::Down,
                            ScanCode::PageDown, ScanCode::Insert, ScanCode::Delete};
        for (int f = 0; f < 10; ++f) s.insert(static_cast<uint8_t>(ScanCode::F1 + f));
        for (char c = 'a'; c <= 'z'; ++c) s.insert(LetterScanCode(c));
        return s;
    }();
    return codes;
}

} // namespace

std::string RunTerminalKeysInput(const uint8_t* data, std::size_t size) {
    TerminalKeyDecoder decoder;
    std::vector<KeyStroke> keys;
    for (std::size_t i = 0; i < size; ++i) decoder.Feed(data[i], keys);
    decoder.Flush(keys);
    if (decoder.Pending()) return "bytes still pending after the pause";
    if (keys.size() > size + 1)
        return std::to_string(keys.size()) + " keys from " + std::to_string(size) + " bytes";

    std::size_t ctrlC = 0, breaks = 0;
    for (std::size_t i = 0; i < size; ++i) ctrlC += data[i] == 3;
    for (const KeyStroke& k : keys) {
        if (k.kind == KeyStroke::Kind::Break) ++breaks;
        if (k.kind == KeyStroke::Kind::Extended && !KnownScanCodes().count(k.code))
            return "scan code " + std::to_string(k.code) + " is no key the BIOS gives";
    }
    if (breaks != ctrlC)
        return std::to_string(ctrlC) + " Ctrl+C bytes gave " + std::to_string(breaks) + " breaks";

    // The same bytes again give the same keys: the decoder keeps nothing
    // from one run to the next.
    TerminalKeyDecoder again;
    std::vector<KeyStroke> second;
    for (std::size_t i = 0; i < size; ++i) again.Feed(data[i], second);
    again.Flush(second);
    if (second != keys) return "the same bytes gave other keys";
    return {};
}
