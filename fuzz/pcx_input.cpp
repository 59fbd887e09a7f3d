// A picture file through ShowPcxPicture on the headless machine, checked
// against a plain reading of the same bytes: the palette block found from the
// end, the run-length code from byte 128, nothing drawn past the last pixel
// and nothing taken from beyond the bytes the file has.

#include <algorithm>
#include <array>
#include <cstring>
#include <regex>

#include "display.h"
#include "fuzz_inputs.h"
#include "headless.h"

namespace {

// Screen starts out holding this, so that pixels the picture never reaches
// show as left alone.
constexpr uint8_t Untouched = 0xA7;

constexpr std::size_t PaletteBlock = 769;
constexpr std::size_t HeaderBytes = 128;
constexpr std::size_t CodedLimit = 64000;

std::array<uint8_t, ScreenBytes> ExpectedScreen(const uint8_t* data, std::size_t size) {
    std::array<uint8_t, ScreenBytes> screen;
    screen.fill(Untouched);
    if (size <= HeaderBytes) return screen;
    const uint8_t* coded = data + HeaderBytes;
    const std::size_t count = std::min(size - HeaderBytes, CodedLimit);
    std::size_t pixel = 0;
    for (std::size_t at = 0; pixel < screen.size() && at < count;) {
        const uint8_t code = coded[at++];
        if (code <= 192) {
            screen[pixel++] = code;
            continue;
        }
        if (at == count) break; // the run's colour lies beyond the data
        const uint8_t colour = coded[at++];
        for (int n = code - 192; n > 0 && pixel < screen.size(); --n) screen[pixel++] = colour;
    }
    return screen;
}

std::string FirstDifference(const uint8_t* got, const uint8_t* want, std::size_t n,
                            const char* what) {
    const auto [g, w] = std::mismatch(got, got + n, want);
    if (g == got + n) return {};
    return std::string(what) + " byte " + std::to_string(g - got) + " is " + std::to_string(*g) +
           ", expected " + std::to_string(*w);
}

} // namespace

std::string RunPcxInput(const uint8_t* data, std::size_t size) {
    const std::string path = WriteScratchFile("tarnwick.006", data, size);
    uint8_t paletteBefore[256][3];
    bool returned = false;
    const HeadlessResult run = RunHeadless([&] {
        SetGraphicsMode();
        std::memset(Screen, Untouched, ScreenBytes);
        std::memcpy(paletteBefore, DacRegisters, sizeof paletteBefore);
        ShowPcxPicture(path.c_str());
        returned = true;
    });
    // Screen and the palette keep what the run left until the next run.

    if (size < PaletteBlock) {
        // No room for the palette block: the marker's read finds nothing.
        static const std::regex report("Runtime error 100 at [0-9A-F]{4}:[0-9A-F]{4}\\.\n[^\n]+: "
                                       "(empty|too short \\(\\d+ bytes?\\))\n");
        if (returned || run.exitCode != 100 || !std::regex_match(run.message, report))
            return "a " + std::to_string(size) + "-byte file ended with " +
                   std::to_string(run.exitCode) + " and \"" + run.message + "\"";
        if (std::memcmp(paletteBefore, DacRegisters, sizeof paletteBefore) != 0)
            return "a file without a palette block changed the palette";
        return FirstDifference(Screen, ExpectedScreen(data, 0).data(), ScreenBytes, "Screen");
    }

    const uint8_t marker = data[size - PaletteBlock];
    if (marker != 12) {
        const std::string message = "tarnwick: " + path + ": palette marker is " +
                                    std::to_string(marker) + " where 12 is expected\n";
        if (returned || run.exitCode != 1 || run.message != message)
            return "marker " + std::to_string(marker) + " ended with " +
                   std::to_string(run.exitCode) + " and \"" + run.message + "\"";
        if (std::memcmp(paletteBefore, DacRegisters, sizeof paletteBefore) != 0)
            return "a wrong marker changed the palette";
        return FirstDifference(Screen, ExpectedScreen(data, 0).data(), ScreenBytes, "Screen");
    }

    if (!returned || run.exitCode != 0 || !run.message.empty())
        return "a picture with its marker ended the program with " + std::to_string(run.exitCode) +
               " and \"" + run.message + "\"";
    uint8_t palette[768];
    for (std::size_t i = 0; i < 768; ++i) palette[i] = data[size - 768 + i] >> 2;
    if (std::string d = FirstDifference(&DacRegisters[0][0], palette, 768, "palette"); !d.empty())
        return d;
    return FirstDifference(Screen, ExpectedScreen(data, size).data(), ScreenBytes, "Screen");
}
