/*
 * Loads an 8-pixel-wide PSF1 or PSF2 console font, plain or gzip-compressed, and returns 256
 * glyphs indexed by code page 437 character. The header is checked for a sane shape first. An
 * optional Unicode table is then read into a map from character to the first glyph that lists it.
 * Each CP437 code goes through Cp437ToUnicode to that glyph, otherwise to the glyph with its own
 * index, and otherwise to glyph 0.
 */
#include "console_font.h"

#include <cstdio>
#include <map>
#include <zlib.h>

#include "cp437.h"

namespace {

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& data) {
    gzFile file = gzopen(path.c_str(), "rb"); // reads plain files as they are too
    if (!file) return false;
    uint8_t buffer[16384];
    int n;
    while ((n = gzread(file, buffer, sizeof buffer)) > 0) {
        data.insert(data.end(), buffer, buffer + n);
        // Reading stops past 8 MiB; n is still positive then, so the function reports failure.
        if (data.size() > (8u << 20)) break; // no console font is this large
    }
    gzclose(file);
    // gzread returns 0 at a clean end and a negative value on error, so only a complete read
    // returns true.
    return n == 0;
}

// Decodes one UTF-8 character of a PSF2 Unicode table entry.
char32_t NextUtf8(const uint8_t*& p, const uint8_t* end) {
    const uint8_t b = *p++;
    // The lead byte's high bits give the continuation count: 0xE2 yields 2 and keeps its low 4
    // bits. A sequence cut off by end returns the partial value.
    int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
    char32_t c = extra == 3 ? b & 7 : extra == 2 ? b & 15 : extra == 1 ? b & 31 : b;
    while (extra-- > 0 && p < end) c = (c << 6) | (*p++ & 0x3F);
    return c;
}

} // namespace

std::optional<ConsoleFont> LoadConsoleFont(const std::string& path, std::string& error) {
    std::vector<uint8_t> data;
    if (!ReadWholeFile(path, data)) {
        error = "cannot read font " + path;
        return std::nullopt;
    }
    uint32_t count = 0, height = 0, bytesPerGlyph = 0, headerSize = 0;
    bool hasTable = false, psf2 = false;
    // PSF1: mode bit 0 selects 512 glyphs, bits 1–2 mark a Unicode table, and the next byte is the
    // height, one byte per row.
    if (data.size() >= 4 && data[0] == 0x36 && data[1] == 0x04) {
        count = (data[2] & 1) ? 512 : 256;
        hasTable = (data[2] & 6) != 0;
        height = bytesPerGlyph = data[3];
        headerSize = 4;
    } else if (data.size() >= 32 && data[0] == 0x72 && data[1] == 0xB5 && data[2] == 0x4A &&
               data[3] == 0x86) {
        // Reads the little-endian 32-bit header field at byte i.
        auto word = [&](int i) {
            return uint32_t(data[i]) | uint32_t(data[i + 1]) << 8 | uint32_t(data[i + 2]) << 16 |
                   uint32_t(data[i + 3]) << 24;
        };
        psf2 = true;
        headerSize = word(8);
        hasTable = word(12) & 1;
        count = word(16);
        bytesPerGlyph = word(20);
        height = word(24);
        if (word(28) != 8) {
            error = "font " + path + " is not 8 pixels wide";
            return std::nullopt;
        }
    } else {
        error = path + " is not a console font";
        return std::nullopt;
    }
    // Requiring bytesPerGlyph equal to height means exactly one byte per row. The glyph data size
    // is computed in 64 bits.
    if (height == 0 || height > 32 || bytesPerGlyph != height || count == 0 || count > 4096 ||
        headerSize > data.size() || data.size() - headerSize < uint64_t{count} * bytesPerGlyph) {
        error = "font " + path + " is damaged or of an unusual shape";
        return std::nullopt;
    }

    // Which glyph shows which Unicode character.
    std::map<char32_t, uint32_t> glyphOf;
    if (hasTable) {
        // The table starts right after the bitmaps; each glyph's list ends with a terminator.
        const uint8_t* p = data.data() + headerSize + count * bytesPerGlyph;
        const uint8_t* end = data.data() + data.size();
        for (uint32_t glyph = 0; glyph < count && p < end; ++glyph) {
            while (p < end) {
                if (psf2) {
                    if (*p == 0xFF) {
                        ++p;
                        break;
                    }
                    if (*p == 0xFE) {
                        ++p;
                        continue;
                    } // sequences follow: not needed
                    // emplace keeps the first glyph seen for a character.
                    glyphOf.emplace(NextUtf8(p, end), glyph);
                } else {
                    // PSF1 entries are 16-bit little-endian, so a lone trailing byte ends the
                    // table.
                    if (end - p < 2) {
                        p = end;
                        break;
                    }
                    const char32_t c = p[0] | p[1] << 8;
                    p += 2;
                    if (c == 0xFFFF) break;
                    if (c != 0xFFFE) glyphOf.emplace(c, glyph);
                }
            }
        }
    }

    ConsoleFont font;
    font.height = static_cast<int>(height);
    for (int code = 0; code < 256; ++code) {
        uint32_t glyph = static_cast<uint32_t>(code);
        if (auto it = glyphOf.find(Cp437ToUnicode[code]); it != glyphOf.end()) glyph = it->second;
        // In a 128-glyph font, code 200 with no table match falls back to glyph 0.
        if (glyph >= count) glyph = 0;
        const uint8_t* bits = data.data() + headerSize + glyph * bytesPerGlyph;
        font.glyphs[code].assign(bits, bits + bytesPerGlyph);
    }
    return font;
}

std::string DefaultConsoleFontPath() {
    for (const char* path : {"/usr/share/consolefonts/default8x16.psf.gz",
                             "/usr/share/consolefonts/default8x16.psfu.gz",
                             "/usr/share/kbd/consolefonts/default8x16.psfu.gz"}) {
        if (FILE* f = std::fopen(path, "rb")) {
            std::fclose(f);
            return path;
        }
    }
    // When no candidate exists, the first path is still returned, so loading then reports that
    // font as unreadable.
    return "/usr/share/consolefonts/default8x16.psf.gz";
}
