#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "display.h"
#include "headless.h"
#include "test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Frame = std::vector<uint8_t>;
using Palette = std::array<std::array<uint8_t, 3>, 256>;

// Run-length-coded pixel data, built code by code.
struct Coded {
    Bytes bytes;
    int pixels = 0;

    Coded& Pixel(uint8_t b) { // a single code byte, 0..192
        bytes.push_back(b);
        pixels += 1;
        return *this;
    }
    Coded& Run(int n, uint8_t v) { // 1..63 pixels of v
        bytes.push_back(static_cast<uint8_t>(192 + n));
        bytes.push_back(v);
        pixels += n;
        return *this;
    }
    Coded& FillTo(int total, uint8_t v) {
        while (pixels < total) Run(std::min(63, total - pixels), v);
        return *this;
    }
};

// Entry i of the default test palette: distinct in every entry, all bytes
// below 192 so that, decoded as pixels, each is a single pixel.
Bytes TestPalette() {
    Bytes p;
    for (int i = 0; i < 256; ++i) {
        p.push_back(static_cast<uint8_t>(i % 191));
        p.push_back(static_cast<uint8_t>((i * 3) % 191));
        p.push_back(static_cast<uint8_t>((255 - i) % 191));
    }
    return p;
}

// A whole file: header, coded data, filler, marker, palette.
Bytes PcxFile(const Bytes& coded, const Bytes& palette = TestPalette(), uint8_t marker = 12,
              const Bytes& filler = {}, uint8_t headerByte = 0) {
    Bytes f(128, headerByte);
    f[0] = 10;
    f[1] = 5;
    f[2] = 1;
    f[3] = 8;
    std::copy(coded.begin(), coded.end(), std::back_inserter(f));
    std::copy(filler.begin(), filler.end(), std::back_inserter(f));
    f.push_back(marker);
    std::copy(palette.begin(), palette.end(), std::back_inserter(f));
    return f;
}

struct Shown {
    HeadlessResult result;
    Frame screen;
    Palette palette{};
};

constexpr uint8_t Untouched = 77; // what Screen holds before the picture

// Shows the picture on a fresh machine whose Screen is all Untouched and whose
// palette is all (1, 2, 3). Screen and the palette keep what the run left in
// them, on every path out of the picture.
Shown Show(const std::string& name) {
    Shown s;
    s.result = RunHeadless([&] {
        SetGraphicsMode();
        std::memset(Screen, Untouched, ScreenBytes);
        for (int i = 0; i < 256; ++i) SetDacColor(i, 1, 2, 3);
        ShowPcxPicture(name.c_str());
    });
    s.screen.assign(Screen, Screen + ScreenBytes);
    std::memcpy(s.palette.data(), DacRegisters, sizeof DacRegisters);
    return s;
}

// Each test runs in a scratch directory of its own.
class Pcx : public ::testing::Test {
  protected:
    static void Write(const std::string& name, const Bytes& bytes) {
        ScratchDirectory::Write(name, bytes);
    }
    // Writes the file and shows it.
    static Shown ShowFile(const Bytes& bytes, const std::string& name = "tarnwick.006") {
        Write(name, bytes);
        return Show(name);
    }
    ScratchDirectory scratch_;
};

TEST_F(Pcx, CodeBytesAndRunsLandOnTheirPixels) {
    struct Case {
        const char* name;
        Coded coded; // before the rest of the frame is filled with colour 5
        int at;      // first pixel to check
        Bytes want;  // the pixels from there on
    };
    const std::vector<Case> cases = {
        {"192 is one pixel of colour 192", Coded().Pixel(192).Pixel(7), 0, {192, 7}},
        {"193 v is one pixel v", Coded().Run(1, 9).Pixel(7), 0, {9, 7}},
        {"a run's colour may be 200", Coded().Run(1, 200).Pixel(7), 0, {200, 7}},
        {"255 v is 63 pixels v", Coded().Run(63, 11).Pixel(7), 0,
         [] {
             Bytes b(63, 11);
             b.push_back(7);
             return b;
         }()},
        {"a run crossing a row's end goes on in the next row",
         Coded().FillTo(319, 1).Run(3, 9).Pixel(7),
         318,
         {1, 9, 9, 9, 7}},
        {"a run starting at 63990 is cut at 63999",
         Coded().FillTo(63990, 1).Run(20, 9).Pixel(7),
         63989,
         {1, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9}},
        {"64000 single code bytes fill the frame exactly",
         [] {
             Coded c;
             for (int i = 0; i < 64000; ++i) c.Pixel(static_cast<uint8_t>(i % 193));
             return c;
         }(),
         63998,
         {63998 % 193, 63999 % 193}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Coded coded = c.coded;
        coded.FillTo(64000, 5);
        const Shown s = ShowFile(PcxFile(coded.bytes));
        ASSERT_EQ(s.result.exitCode, 0) << s.result.message;
        for (std::size_t k = 0; k < c.want.size(); ++k)
            EXPECT_EQ(s.screen[c.at + k], c.want[k]) << "pixel " << c.at + k;
        // Everything after the checked pixels is the fill.
        for (std::size_t k = c.at + c.want.size(); k < 64000; ++k)
            ASSERT_EQ(s.screen[k], 5) << "pixel " << k;
    }
}

TEST_F(Pcx, PaletteBytesBecomeSixBitEntriesInOrder) {
    Bytes palette = TestPalette();
    const uint8_t samples[4][2] = {{255, 63}, {252, 63}, {251, 62}, {3, 0}};
    for (int k = 0; k < 4; ++k) palette[3 * 200 + k] = samples[k][0]; // entry 200 and 201's red
    const Shown s = ShowFile(PcxFile(Coded().FillTo(64000, 0).bytes, palette));
    ASSERT_EQ(s.result.exitCode, 0) << s.result.message;
    EXPECT_EQ(s.palette[200], (std::array<uint8_t, 3>{63, 63, 62}));
    EXPECT_EQ(s.palette[201][0], 0);
    for (int i = 0; i < 256; ++i) {
        if (i == 200 || i == 201) continue;
        for (int c = 0; c < 3; ++c) ASSERT_EQ(s.palette[i][c], palette[3 * i + c] >> 2) << i;
    }
}

TEST_F(Pcx, PictureDependsOnlyOnCodedDataAndPalette) {
    Coded coded;
    for (int i = 0; i < 1000; ++i) coded.Run(1 + i % 63, static_cast<uint8_t>(i * 37));
    coded.FillTo(64000, 3);
    const Shown plain = ShowFile(PcxFile(coded.bytes));
    // Another header, and junk between the coded data and the marker.
    const Shown otherHeader = ShowFile(PcxFile(coded.bytes, TestPalette(), 12, {}, 0xEE));
    const Shown padded = ShowFile(PcxFile(coded.bytes, TestPalette(), 12, Bytes(5000, 0xC5)));
    ASSERT_EQ(plain.result.exitCode, 0);
    EXPECT_EQ(plain.screen[0], 0); // one pixel of colour 0, from i = 0
    EXPECT_EQ(plain.screen[1], 37);
    for (const Shown* s : {&otherHeader, &padded}) {
        EXPECT_EQ(s->result.exitCode, 0) << s->result.message;
        EXPECT_EQ(s->screen, plain.screen);
        EXPECT_EQ(s->palette, plain.palette);
    }
}

TEST_F(Pcx, CutOffDataStopsWhereTheBytesEnd) {
    // Only 100 pixels of coded data: what follows in the file (the marker and
    // the palette) is decoded as pixels too, up to the last byte read. The
    // final palette byte starts a run whose colour is missing: not drawn.
    Bytes palette = TestPalette();
    palette.back() = 200;
    const Shown s = ShowFile(PcxFile(Coded().FillTo(100, 4).bytes, palette));
    ASSERT_EQ(s.result.exitCode, 0) << s.result.message;
    Frame want(ScreenBytes, Untouched);
    std::fill(want.begin(), want.begin() + 100, 4);
    want[100] = 12;
    std::copy(palette.begin(), palette.end() - 1, want.begin() + 101);
    EXPECT_EQ(s.screen, want);
}

TEST_F(Pcx, CodedDataLongerThanTheBufferIsReadOnlyToItsEnd) {
    // 63999 pixels, then a run code as the 64000th byte: its colour lies
    // beyond what is read, so the last pixel stays as it was.
    Coded coded;
    for (int i = 0; i < 63999; ++i) coded.Pixel(1);
    coded.Run(5, 9);
    const Shown s = ShowFile(PcxFile(coded.bytes));
    ASSERT_EQ(s.result.exitCode, 0) << s.result.message;
    EXPECT_EQ(s.screen[63998], 1);
    EXPECT_EQ(s.screen[63999], Untouched);
}

TEST_F(Pcx, FileFailuresEndTheProgramWithTheirErrorNumber) {
    struct Case {
        const char* name;
        bool exists;
        std::size_t size; // of a file of bytes 12
        int exitCode;
        std::string messageStart;
    };
    const std::vector<Case> cases = {
        {"missing file", false, 0, 2, "Runtime error 002 at "},
        {"shorter than the palette block", true, 768, 100, "Runtime error 100 at "},
        {"empty file", true, 0, 100, "Runtime error 100 at "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove("tarnwick.006");
        if (c.exists) Write("tarnwick.006", Bytes(c.size, 12));
        const Shown s = Show("tarnwick.006");
        EXPECT_EQ(s.result.exitCode, c.exitCode);
        EXPECT_EQ(s.result.message.rfind(c.messageStart, 0), 0u) << s.result.message;
        EXPECT_EQ(s.result.message.back(), '\n');
        EXPECT_EQ(s.screen, Frame(ScreenBytes, Untouched));
        EXPECT_EQ(s.palette[0], (std::array<uint8_t, 3>{1, 2, 3}));
    }
}

TEST_F(Pcx, WrongMarkerEndsWithAMessageNamingTheFile) {
    const Shown s =
        ShowFile(PcxFile(Coded().FillTo(64000, 9).bytes, TestPalette(), 10), "tarnwick.005");
    EXPECT_EQ(s.result.exitCode, 1);
    EXPECT_EQ(s.result.message,
              "tarnwick: tarnwick.005: palette marker is 10 where 12 is expected\n");
    EXPECT_EQ(s.screen, Frame(ScreenBytes, Untouched));
    EXPECT_EQ(s.palette[255], (std::array<uint8_t, 3>{1, 2, 3}));
}

// ---- Files nobody here wrote, and our own pictures, against an image viewer --

bool HaveImageMagick() {
    return std::system("convert -version > /dev/null 2>&1") == 0;
}

// A binary PPM as RGB bytes (empty when it cannot be read as 320x200x255).
Bytes ReadPpm(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int w = 0, h = 0, maxval = 0;
    in >> magic >> w >> h >> maxval;
    in.get(); // the one whitespace byte before the samples
    if (!in || magic != "P6" || w != 320 || h != 200 || maxval != 255) return {};
    Bytes rgb(3 * ScreenBytes);
    in.read(reinterpret_cast<char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
    return in ? rgb : Bytes{};
}

// The colour map ImageMagick reports for a picture, index by index.
std::vector<std::array<int, 3>> ColorMap(const std::string& path) {
    std::vector<std::array<int, 3>> map;
    FILE* pipe = popen(("identify -verbose '" + path + "'").c_str(), "r");
    if (!pipe) return map;
    char line[512];
    bool inMap = false;
    while (std::fgets(line, sizeof line, pipe)) {
        if (std::strstr(line, "Colormap:")) {
            inMap = true;
            continue;
        }
        int index = 0, r = 0, g = 0, b = 0;
        if (inMap && std::sscanf(line, " %d: (%d,%d,%d)", &index, &r, &g, &b) == 4 &&
            index == static_cast<int>(map.size())) {
            map.push_back({r, g, b});
        } else {
            inMap = false;
        }
    }
    pclose(pipe);
    return map;
}

// Every pixel shown through our palette is what the viewer shows, to the
// palette's six bits.
void ExpectSameAsViewer(const std::string& pcx, const std::string& ppm) {
    ASSERT_EQ(std::system(("convert '" + pcx + "' '" + ppm + "'").c_str()), 0) << pcx;
    const Bytes rgb = ReadPpm(ppm);
    ASSERT_EQ(rgb.size(), 3u * ScreenBytes) << ppm;
    const Shown s = Show(pcx);
    ASSERT_EQ(s.result.exitCode, 0) << s.result.message;
    int mismatches = 0;
    for (int i = 0; i < ScreenBytes && mismatches < 5; ++i) {
        for (int c = 0; c < 3; ++c) {
            if (s.palette[s.screen[i]][c] != rgb[3 * i + c] >> 2) {
                ADD_FAILURE() << pcx << ": pixel " << i << " component " << c << " index "
                              << int(s.screen[i]);
                ++mismatches;
                break;
            }
        }
    }
}

TEST_F(Pcx, PictureWrittenByImageMagickShowsItsIndicesAndColours) {
    if (!HaveImageMagick()) GTEST_SKIP() << "ImageMagick's convert is not installed";
    // A source with far more than 256 colours, cut down to 200 by the viewer.
    std::string ppm = "P6\n320 200\n255\n";
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            ppm += static_cast<char>(x * 255 / 319);
            ppm += static_cast<char>(y * 255 / 199);
            ppm += static_cast<char>((x * y / 7 + x * 3) & 255);
        }
    Write("source.ppm", Bytes(ppm.begin(), ppm.end()));
    ASSERT_EQ(std::system("convert source.ppm -colors 200 picture.pcx"), 0);

    ExpectSameAsViewer("picture.pcx", "back.ppm");

    // The indices are the viewer's own: our palette is its colour map.
    const Shown s = Show("picture.pcx");
    const auto map = ColorMap("picture.pcx");
    ASSERT_GE(map.size(), 150u);
    for (std::size_t i = 0; i < map.size(); ++i)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(s.palette[i][c], map[i][c] >> 2) << "entry " << i;
    std::vector<bool> used(256);
    for (uint8_t v : s.screen) used[v] = true;
    EXPECT_GE(std::count(used.begin(), used.end(), true), 150);
}

const char* const OurPictures[] = {"tarnwick.006", "tarnwick.005", "tarnwick.004"};

TEST_F(Pcx, OurPicturesShowAsTheViewerShowsThem) {
    if (!HaveImageMagick()) GTEST_SKIP() << "ImageMagick's convert is not installed";
    for (const char* name : OurPictures) {
        SCOPED_TRACE(name);
        ExpectSameAsViewer(std::string(TARNWICK_DATA_DIR) + "/" + name, "shown.ppm");
    }
}

TEST_F(Pcx, OurPicturesUseTheirPalettes) {
    for (const char* name : OurPictures) {
        SCOPED_TRACE(name);
        const Shown s = Show(std::string(TARNWICK_DATA_DIR) + "/" + name);
        ASSERT_EQ(s.result.exitCode, 0) << s.result.message;
        std::vector<bool> used(256);
        for (uint8_t v : s.screen) used[v] = true;
        EXPECT_GE(std::count(used.begin(), used.end(), true), 100);
    }
}

TEST_F(Pcx, TitlePictureShowsEightClearlyDifferentBandColours) {
    // One turn of entries 32..39 must be plainly seen on the first picture.
    const Shown s = Show(std::string(TARNWICK_DATA_DIR) + "/tarnwick.006");
    ASSERT_EQ(s.result.exitCode, 0) << s.result.message;
    int count[8] = {};
    for (uint8_t v : s.screen)
        if (v >= 32 && v <= 39) ++count[v - 32];
    for (int a = 0; a < 8; ++a) {
        EXPECT_GE(count[a], 300) << "entry " << 32 + a;
        for (int b = a + 1; b < 8; ++b) {
            int distance = 0;
            for (int c = 0; c < 3; ++c)
                distance += std::abs(s.palette[32 + a][c] - s.palette[32 + b][c]);
            EXPECT_GE(distance, 20) << "entries " << 32 + a << " and " << 32 + b;
        }
    }
}

} // namespace
