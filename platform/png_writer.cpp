/*
 * Writes 8-bit palette-indexed PNGs with libpng, to a named file or to an open descriptor, and can
 * save the live Screen through the DAC palette. Both writers build a write struct whose errors
 * longjmp back instead of printing, run the shared WritePicture step under setjmp, then destroy
 * the struct whatever the outcome. The file writer deletes a partial file on failure; the
 * descriptor writer instead returns a message in error.
 */
#include "png_writer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <png.h>
#include <unistd.h>
#include <vector>

#include "platform.h"

namespace {

// libpng reports through these: our callers say what failed, so libpng's own
// messages stay off standard error.
void QuietError(png_structp png, png_const_charp) {
    // png_longjmp never returns, which libpng requires of an error handler; control resumes at the
    // caller's setjmp with 1.
    png_longjmp(png, 1);
}
void QuietWarning(png_structp, png_const_charp) {}

png_structp NewPngWriter() {
    return png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, QuietError, QuietWarning);
}

// Header, palette, optional pixel aspect and rows: everything after the output
// is set up. Failures longjmp back to the caller's setjmp.
void WritePicture(png_structp png, png_infop info, int width, int height, const uint8_t* pixels,
                  const uint8_t palette[256][3], double pixelAspect) {
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_color colours[256];
    for (int i = 0; i < 256; ++i) colours[i] = {palette[i][0], palette[i][1], palette[i][2]};
    png_set_PLTE(png, info, colours, 256);
    // Aspect 1.2 becomes a pHYs ratio of 12000 to 10000 with no unit; 1.0 writes no chunk.
    if (pixelAspect != 1.0)
        png_set_pHYs(png, info, static_cast<png_uint_32>(pixelAspect * 10000 + 0.5), 10000,
                     PNG_RESOLUTION_UNKNOWN);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y)
        png_write_row(png, const_cast<png_bytep>(pixels + static_cast<std::size_t>(y) * width));
    png_write_end(png, nullptr);
}

} // namespace

bool WriteIndexedPng(const std::string& path, int width, int height, const uint8_t* pixels,
                     const uint8_t palette[256][3], double pixelAspect) {
    FILE* file = std::fopen(path.c_str(), "wbe");
    if (!file) return false;
    png_structp png = NewPngWriter();
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = png && info;
    // A nonzero setjmp return means a libpng error jumped back here, so ok turns false.
    if (ok && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        WritePicture(png, info, width, height, pixels, palette, pixelAspect);
    } else {
        ok = false;
    }
    // Runs on success and failure alike, passing null for whichever struct was never created.
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    // Closing always happens so the handle is released; a failed close, such as a flush that
    // cannot finish, also counts as failure.
    ok = (std::fclose(file) == 0) && ok;
    if (!ok) std::remove(path.c_str());
    return ok;
}

namespace {

struct FdSink {
    int fd;
    int error = 0; // errno of the write that failed
};

void WriteToFd(png_structp png, png_bytep data, png_size_t length) {
    auto* sink = static_cast<FdSink*>(png_get_io_ptr(png));
    while (length > 0) {
        // Partial writes loop on; an interrupted write retries.
        const ssize_t n = ::write(sink->fd, data, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Zero bytes written is recorded as ENOSPC so the message has a cause; png_error then
            // jumps back through QuietError.
            sink->error = n < 0 ? errno : ENOSPC;
            png_error(png, "write failed");
        }
        data += n;
        length -= static_cast<png_size_t>(n);
    }
}

// Each write goes straight to the descriptor, so there is nothing to flush.
void FlushNothing(png_structp) {}

} // namespace

bool WriteIndexedPngToFd(int fd, int width, int height, const uint8_t* pixels,
                         const uint8_t palette[256][3], std::string& error, double pixelAspect) {
    FdSink sink{fd};
    png_structp png = NewPngWriter();
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = png && info;
    if (ok && setjmp(png_jmpbuf(png)) == 0) {
        png_set_write_fn(png, &sink, WriteToFd, FlushNothing);
        WritePicture(png, info, width, height, pixels, palette, pixelAspect);
    } else {
        ok = false;
    }
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    if (!ok)
        error = sink.error ? std::string("cannot write the file: ") + std::strerror(sink.error)
                           : "cannot make the picture";
    return ok;
}

bool WriteScreenPng(const std::string& path) {
    uint8_t palette[256][3];
    // The DAC holds 0..63 per component while PNG palette entries take 0..255, so each is
    // converted first.
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c) palette[i][c] = DacTo8Bit(DacRegisters[i][c]);
    return WriteIndexedPng(path, ScreenWidth, ScreenHeight, Screen, palette);
}
