#include "keys.h"

#include <optional>

#include <SDL_keyboard.h>

#include "text_render.h"

namespace {

constexpr uint8_t Esc = 27;

bool IsLetter(int c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

void Emit(std::vector<KeyStroke>& out, KeyStroke k) {
    out.push_back(k);
}

} // namespace

KeyDownAction TranslateKeyDown(SDL_Keycode key, uint16_t mod) {
    const bool ctrl = mod & KMOD_CTRL, alt = mod & KMOD_ALT, shift = mod & KMOD_SHIFT;
    const bool numLock = mod & KMOD_NUM;
    KeyDownAction a;
    const auto scan = [&a](uint8_t s) {
        a.stroke = KeyStroke::Scan(s);
        return a;
    };
    const auto character = [&a](uint8_t c) {
        a.stroke = KeyStroke::Char(c);
        return a;
    };
    if ((key == SDLK_RETURN || key == SDLK_KP_ENTER) && alt) {
        a.command = WindowCommand::ToggleFullscreen;
        return a;
    }
    if (ctrl && (key == SDLK_c || key == SDLK_PAUSE)) {
        a.stroke = KeyStroke::BreakKey();
        return a;
    }
    switch (key) {
    case SDLK_F11:
        a.command = WindowCommand::ToggleFullscreen;
        return a;
    case SDLK_F12:
        a.command = WindowCommand::Screenshot;
        return a;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        return character(13);
    case SDLK_ESCAPE:
        return character(Esc);
    case SDLK_BACKSPACE:
        return character(8);
    case SDLK_TAB:
        return shift ? scan(ScanCode::ShiftTab) : character(9);
    case SDLK_UP:
        return scan(ScanCode::Up);
    case SDLK_DOWN:
        return scan(ScanCode::Down);
    case SDLK_LEFT:
        return scan(ScanCode::Left);
    case SDLK_RIGHT:
        return scan(ScanCode::Right);
    case SDLK_HOME:
        return scan(ScanCode::Home);
    case SDLK_END:
        return scan(ScanCode::End);
    case SDLK_PAGEUP:
        return scan(ScanCode::PageUp);
    case SDLK_PAGEDOWN:
        return scan(ScanCode::PageDown);
    case SDLK_INSERT:
        return scan(ScanCode::Insert);
    case SDLK_DELETE:
        return scan(ScanCode::Delete);
    default:
        break;
    }
    if (key >= SDLK_F1 && key <= SDLK_F10)
        return scan(static_cast<uint8_t>(ScanCode::F1 + (key - SDLK_F1)));
    // The keypad without Num Lock is the cursor block; with it, its digits
    // come through text input.
    if (!numLock) {
        switch (key) {
        case SDLK_KP_8:
            return scan(ScanCode::Up);
        case SDLK_KP_2:
            return scan(ScanCode::Down);
        case SDLK_KP_4:
            return scan(ScanCode::Left);
        case SDLK_KP_6:
            return scan(ScanCode::Right);
        case SDLK_KP_7:
            return scan(ScanCode::Home);
        case SDLK_KP_1:
            return scan(ScanCode::End);
        case SDLK_KP_9:
            return scan(ScanCode::PageUp);
        case SDLK_KP_3:
            return scan(ScanCode::PageDown);
        case SDLK_KP_0:
            return scan(ScanCode::Insert);
        case SDLK_KP_PERIOD:
            return scan(ScanCode::Delete);
        default:
            break;
        }
    }
    if (key >= SDLK_a && key <= SDLK_z) {
        if (alt && !ctrl) {
            a.altLetter = true;
            return scan(LetterScanCode(static_cast<char>(key)));
        }
        // Ctrl+letter: the control code (text input gives none).
        if (ctrl && !alt) return character(static_cast<uint8_t>(key - SDLK_a + 1));
    }
    return a;
}

bool KeyEndsHold(SDL_Keycode key, uint16_t mod) {
    if (mod & (KMOD_LALT | KMOD_GUI)) return false;
    if ((mod & KMOD_CTRL) && key == SDLK_PAUSE) return true;
    // A key that types a character has that character as its code; the
    // others carry the scan code mask. Of the control characters only Enter
    // and Esc mean "go on" (not Tab, Backspace or Delete).
    if (key == SDLK_RETURN || key == SDLK_ESCAPE) return true;
    if (!(key & SDLK_SCANCODE_MASK)) return key >= ' ' && key != SDLK_DELETE;
    // The keypad's digits, operators and Enter.
    return key >= SDLK_KP_DIVIDE && key <= SDLK_KP_PERIOD;
}

bool ClickEndsHold(bool focused, uint32_t focusGainedMs, uint32_t clickMs) {
    // Unsigned: the clock's wrap after 49 days keeps the difference right.
    return focused && clickMs - focusGainedMs >= FocusClickMs;
}

std::vector<char32_t> DecodeUtf8(const std::string& text) {
    std::vector<char32_t> out;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        const unsigned char b = *p;
        int more = 0;
        char32_t c = 0;
        if (b < 0x80) {
            c = b;
        } else if (b >= 0xC2 && b <= 0xDF) {
            more = 1;
            c = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            more = 2;
            c = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            more = 3;
            c = b & 0x07;
        } else {
            ++p; // not a lead byte
            continue;
        }
        if (end - p < more + 1) break; // cut short at the end
        bool ok = true;
        for (int i = 1; i <= more; ++i) {
            if ((p[i] & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            c = (c << 6) | (p[i] & 0x3F);
        }
        if (!ok) {
            ++p;
            continue;
        }
        p += more + 1;
        out.push_back(c);
    }
    return out;
}

void TerminalKeyDecoder::FeedStart(uint8_t byte, std::vector<KeyStroke>& out) {
    if (byte == Esc) {
        pending_.assign(1, static_cast<char>(Esc));
    } else if (byte == 3) {
        Emit(out, KeyStroke::BreakKey());
    } else if (byte == 127) {
        Emit(out, KeyStroke::Char(8)); // most terminals send DEL for Backspace
    } else if (byte < 0x80) {
        Emit(out, KeyStroke::Char(byte));
    } else if (byte >= 0xC2 && byte <= 0xF4) {
        pending_.assign(1, static_cast<char>(byte));
        utf8Needed_ = byte <= 0xDF ? 1 : byte <= 0xEF ? 2 : 3;
    }
    // Any other byte cannot start a character: dropped.
}

void TerminalKeyDecoder::Feed(uint8_t byte, std::vector<KeyStroke>& out) {
    if (pending_.empty()) return FeedStart(byte, out);

    if (pending_[0] != '\x1b') { // inside a UTF-8 character
        if ((byte & 0xC0) != 0x80) {
            pending_.clear();
            return FeedStart(byte, out);
        }
        pending_ += static_cast<char>(byte);
        if (--utf8Needed_ == 0) {
            const std::vector<char32_t> c = DecodeUtf8(pending_);
            pending_.clear();
            if (c.size() == 1) {
                const int code = UnicodeToCp437(c[0]);
                if (code >= 0) Emit(out, KeyStroke::Char(static_cast<uint8_t>(code)));
            }
        }
        return;
    }

    if (pending_.size() == 1) { // after Esc
        if (byte == '[' || byte == 'O') {
            pending_ += static_cast<char>(byte);
        } else if (byte == Esc) {
            Emit(out, KeyStroke::Char(Esc));
        } else if (IsLetter(byte)) {
            pending_.clear();
            Emit(out, KeyStroke::Scan(LetterScanCode(static_cast<char>(byte))));
        } else {
            pending_.clear();
            Emit(out, KeyStroke::Char(Esc));
            FeedStart(byte, out);
        }
        return;
    }

    // A control byte breaks any sequence off and counts on its own: a Ctrl+C
    // typed into one is still the break key.
    if (byte < 0x20) {
        pending_.clear();
        return FeedStart(byte, out);
    }

    if (pending_[1] == 'O') {
        pending_.clear();
        return FinishSs3(byte, out);
    }

    // CSI: parameters and intermediates, then a final byte. The Linux console
    // sends F1..F5 as Esc [ [ A..E.
    if (pending_ == "\x1b[" && byte == '[') {
        pending_ += '[';
        return;
    }
    if (pending_ == "\x1b[[") {
        pending_.clear();
        if (byte >= 'A' && byte <= 'E')
            Emit(out, KeyStroke::Scan(static_cast<uint8_t>(ScanCode::F1 + (byte - 'A'))));
        return;
    }
    if (byte >= 0x20 && byte <= 0x3F) {
        pending_ += static_cast<char>(byte);
        if (pending_.size() > 32) pending_.clear(); // no key is that long
        return;
    }
    if (byte >= 0x40 && byte <= 0x7E) {
        pending_ += static_cast<char>(byte);
        FinishCsi(out);
        pending_.clear();
        return;
    }
    // A control byte breaks the sequence off; it counts on its own.
    pending_.clear();
    FeedStart(byte, out);
}

namespace {

// The final letters that both escape forms (Esc [ and Esc O) use for the
// cursor keys and F1..F4.
std::optional<KeyStroke> CursorOrFunctionKey(char final) {
    switch (final) {
    case 'A':
        return KeyStroke::Scan(ScanCode::Up);
    case 'B':
        return KeyStroke::Scan(ScanCode::Down);
    case 'C':
        return KeyStroke::Scan(ScanCode::Right);
    case 'D':
        return KeyStroke::Scan(ScanCode::Left);
    case 'H':
        return KeyStroke::Scan(ScanCode::Home);
    case 'F':
        return KeyStroke::Scan(ScanCode::End);
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
        return KeyStroke::Scan(static_cast<uint8_t>(ScanCode::F1 + (final - 'P')));
    default:
        return std::nullopt;
    }
}

} // namespace

void TerminalKeyDecoder::FinishCsi(std::vector<KeyStroke>& out) {
    const char final = pending_.back();
    // The first parameter (the key number of the "~" forms); 1 when absent.
    int first = 0;
    bool digits = false;
    for (std::size_t i = 2; i + 1 < pending_.size() && pending_[i] >= '0' && pending_[i] <= '9';
         ++i) {
        first = first * 10 + (pending_[i] - '0');
        digits = true;
        if (first > 1000) return;
    }
    if (!digits) first = 1;
    if (const auto key = CursorOrFunctionKey(final)) return Emit(out, *key);
    switch (final) {
    case 'Z':
        return Emit(out, KeyStroke::Scan(ScanCode::ShiftTab));
    case '~':
        break;
    default:
        return; // not a key
    }
    switch (first) {
    case 1:
    case 7:
        return Emit(out, KeyStroke::Scan(ScanCode::Home));
    case 2:
        return Emit(out, KeyStroke::Scan(ScanCode::Insert));
    case 3:
        return Emit(out, KeyStroke::Scan(ScanCode::Delete));
    case 4:
    case 8:
        return Emit(out, KeyStroke::Scan(ScanCode::End));
    case 5:
        return Emit(out, KeyStroke::Scan(ScanCode::PageUp));
    case 6:
        return Emit(out, KeyStroke::Scan(ScanCode::PageDown));
    default:
        break;
    }
    if (first >= 11 && first <= 15)
        return Emit(out, KeyStroke::Scan(static_cast<uint8_t>(ScanCode::F1 + (first - 11))));
    if (first >= 17 && first <= 21)
        return Emit(out, KeyStroke::Scan(static_cast<uint8_t>(ScanCode::F1 + 5 + (first - 17))));
    // F11, F12 and the rest have no part in the demo.
}

void TerminalKeyDecoder::FinishSs3(uint8_t final, std::vector<KeyStroke>& out) {
    if (const auto key = CursorOrFunctionKey(static_cast<char>(final))) return Emit(out, *key);
    switch (final) {
    case 'M':
        return Emit(out, KeyStroke::Char(13));
    // The keypad in application mode.
    case 'j':
        return Emit(out, KeyStroke::Char('*'));
    case 'k':
        return Emit(out, KeyStroke::Char('+'));
    case 'm':
        return Emit(out, KeyStroke::Char('-'));
    case 'n':
        return Emit(out, KeyStroke::Char('.'));
    case 'o':
        return Emit(out, KeyStroke::Char('/'));
    default:
        if (final >= 'p' && final <= 'y')
            Emit(out, KeyStroke::Char(static_cast<uint8_t>('0' + (final - 'p'))));
        return;
    }
}

void TerminalKeyDecoder::Flush(std::vector<KeyStroke>& out) {
    if (pending_ == "\x1b") {
        Emit(out, KeyStroke::Char(Esc));
    } else if (pending_ == "\x1b[") {
        Emit(out, KeyStroke::Char(Esc));
        Emit(out, KeyStroke::Char('['));
    } else if (pending_ == "\x1bO") {
        Emit(out, KeyStroke::Scan(LetterScanCode('O'))); // Alt+O
    }
    // An unfinished sequence or character is dropped.
    pending_.clear();
    utf8Needed_ = 0;
}
