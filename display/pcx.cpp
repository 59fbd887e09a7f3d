// Full-screen PCX pictures: the 256-entry palette from the end of the file,
// then the run-length-coded pixels from byte 128, decoded straight onto Screen.
// The 128-byte header is never read: the demo's pictures are all 320x200,
// 8 bits per pixel, one plane, 320 bytes per line.

#include <string>

#include "display.h"

namespace {

constexpr int32_t PaletteBlockBytes = 769; // the marker, then 256 x (r, g, b)
constexpr uint8_t PaletteMarker = 12;
constexpr int32_t PixelDataStart = 128;
constexpr uint32_t CodedBufferBytes = 64000;

// Code bytes above this value start a run; 192 itself is a pixel of colour 192.
constexpr uint8_t RunThreshold = 192;

[[noreturn]] void WrongMarker(const char* fileName, uint8_t marker) {
    ExitProgram(1, std::string("tarnwick: ") + fileName + ": palette marker is " +
                       std::to_string(marker) + " where 12 is expected\n");
}

} // namespace

void DecodePcxPixels(const uint8_t* data, uint32_t count) {
    // One continuous stream: a run may go on past the end of a row. Decoding
    // stops at pixel 64000 or when the bytes run out, whichever comes first;
    // a run whose colour byte is missing is not drawn, and a run that passes
    // the last pixel is cut there.
    uint32_t p = 0;
    uint32_t q = 0;
    while (p < ScreenBytes && q < count) {
        const uint8_t b = data[q++];
        if (b > RunThreshold) {
            if (q == count) return;
            const uint8_t v = data[q++];
            uint32_t n = b - RunThreshold;
            if (n > ScreenBytes - p) n = ScreenBytes - p;
            for (; n > 0; --n) Screen[p++] = v;
        } else {
            Screen[p++] = b;
        }
    }
}

void ShowPcxPicture(const char* fileName) {
    // The palette comes first, from the end of the file, so every pixel shows
    // in its final colour the moment it is written.
    const int32_t size = FileSizeByName(fileName);
    FileHandle file = OpenFile(fileName);
    IoCheck();
    // In a file shorter than the palette block the position lies before the
    // start of the file, and the marker's read fails.
    SeekFile(file, size - PaletteBlockBytes);
    IoCheck();
    const uint8_t marker = ReadFileByte(file);
    IoCheck();
    if (marker != PaletteMarker) {
        CloseFile(file);
        WrongMarker(fileName, marker);
    }
    for (int i = 0; i < 256; ++i) {
        const uint8_t red = ReadFileByte(file);
        IoCheck();
        const uint8_t green = ReadFileByte(file);
        IoCheck();
        const uint8_t blue = ReadFileByte(file);
        IoCheck();
        SetDacColor(i, red >> 2, green >> 2, blue >> 2);
    }
    CloseFile(file);
    IoCheck();

    // The coded pixels in one read; a short file is not an error here.
    uint8_t* coded = GetMem(CodedBufferBytes);
    file = OpenFile(fileName);
    IoCheck();
    SeekFile(file, PixelDataStart);
    IoCheck();
    const uint32_t count = ReadFileUpTo(file, coded, CodedBufferBytes);
    IoCheck();
    CloseFile(file);
    IoCheck();

    DecodePcxPixels(coded, count);
    FreeMem(coded);
}
