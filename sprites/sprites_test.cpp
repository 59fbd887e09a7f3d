#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "display.h"
#include "headless.h"
#include "sprites.h"
#include "test_support.h"
#include "wire3d.h"

namespace {

// Runs body as a program the way the demo script reaches the sprites: the
// frame allocated and cleared, the tables built, graphics mode on.
HeadlessResult RunProgram(const std::function<void()>& body, const std::string& keys = "",
                          std::function<void(const PresentRecord&)> onPresent = {}) {
    HeadlessOptions options;
    options.keys = KeySchedule(keys);
    options.onPresent = std::move(onPresent);
    return RunHeadless(
        [&body] {
            BackBuffer = GetMem(64000);
            FillSurface(BackBuffer, 0, 64000, 0);
            BuildTrigTables();
            SetGraphicsMode();
            body();
        },
        std::move(options));
}

std::vector<uint8_t> CopyOf(const uint8_t* frame) {
    return {frame, frame + ScreenBytes};
}

testing::AssertionResult SameFrame(const std::vector<uint8_t>& got,
                                   const std::vector<uint8_t>& want) {
    const auto at = std::mismatch(got.begin(), got.end(), want.begin()).first - got.begin();
    if (at == ScreenBytes) return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << "first difference at row " << at / 320 << " column " << at % 320 << ": "
           << int(got[at]) << " instead of " << int(want[at]);
}

// ---- The sprite ---------------------------------------------------------------

TEST(Smiley, DrawnOnWhiteChangesOnly137PixelsInItsBox) {
    std::vector<uint8_t> frame;
    RunProgram([&] {
        FillSurface(BackBuffer, 0, 64000, 255);
        DrawSmiley(0, 0);
        frame = CopyOf(BackBuffer);
    });
    int changed = 0;
    std::set<std::pair<int, int>> black;
    for (int offset = 0; offset < ScreenBytes; ++offset) {
        if (frame[offset] == 255) continue;
        ++changed;
        const int row = offset / 320, column = offset % 320;
        EXPECT_TRUE(row >= 1 && row <= 13 && column >= 1 && column <= 13)
            << "row " << row << " column " << column;
        if (frame[offset] == 0)
            black.insert({row, column});
        else
            EXPECT_TRUE(frame[offset] >= 64 && frame[offset] <= 79) << int(frame[offset]);
    }
    EXPECT_EQ(changed, 137);
    // The eyes, and the mouth from the corners of row 8 down to row 11.
    const std::set<std::pair<int, int>> face = {
        {4, 5},  {4, 9},  {5, 5},  {5, 9},  {8, 3},  {8, 11}, {9, 3},   {9, 4},  {9, 10}, {9, 11},
        {10, 4}, {10, 5}, {10, 6}, {10, 7}, {10, 8}, {10, 9}, {10, 10}, {11, 6}, {11, 7}, {11, 8}};
    EXPECT_EQ(black, face);
    EXPECT_EQ(frame[5 * 320 + 6], 64); // the one highlight pixel
    EXPECT_EQ(std::count(frame.begin(), frame.end(), 64), 1);
}

TEST(Smiley, LaterSpriteWinsWhereOpaqueAndTheEarlierShowsThroughItsCorners) {
    std::vector<uint8_t> frame;
    RunProgram([&] {
        FillSurface(BackBuffer, 0, 64000, 255);
        DrawSmiley(100, 50);
        DrawSmiley(105, 50);
        frame = CopyOf(BackBuffer);
    });
    const auto pixel = [](int left, int row, int column) -> int {
        const int i = row - 50, j = column - left;
        if (i < 0 || i >= 15 || j < 0 || j >= 20) return 255;
        return SmileySprite[i * 20 + j];
    };
    int firstShowsThroughOverlap = 0;
    for (int row = 40; row < 75; ++row) {
        for (int column = 90; column < 135; ++column) {
            const int second = pixel(105, row, column), first = pixel(100, row, column);
            const int want = second != 255 ? second : first;
            ASSERT_EQ(frame[row * 320 + column], want) << "row " << row << " column " << column;
            if (column >= 106 && column <= 113 && second == 255 && first != 255)
                ++firstShowsThroughOverlap;
        }
    }
    EXPECT_GT(firstShowsThroughOverlap, 0);
}

TEST(Smiley, OffFramePixelsAreSkipped) {
    // The frame with guard bytes on both sides: nothing may land there.
    constexpr int Guard = 4096;
    static uint8_t guarded[Guard + ScreenBytes + Guard];
    std::fill(std::begin(guarded), std::end(guarded), 0xAA);
    BackBuffer = guarded + Guard;
    std::fill_n(BackBuffer, ScreenBytes, 255);
    DrawSmiley(0, -5);      // rows 1..4 of the picture lie above the frame
    DrawSmiley(300, 190);   // rows 10..13 would run past its end
    DrawSmiley(-32000, 0);  // wholly off
    DrawSmiley(32000, 150); // wholly off
    EXPECT_TRUE(std::all_of(guarded, guarded + Guard, [](uint8_t v) { return v == 0xAA; }));
    EXPECT_TRUE(std::all_of(BackBuffer + ScreenBytes, std::end(guarded),
                            [](uint8_t v) { return v == 0xAA; }));
    // What lands inside is drawn as usual.
    EXPECT_EQ(BackBuffer[0 * 320 + 5], SmileySprite[5 * 20 + 5]);
    EXPECT_EQ(BackBuffer[199 * 320 + 300 + 5], SmileySprite[9 * 20 + 5]);
    BackBuffer = nullptr;
}

TEST(SmileyPalette, SetsItsEntriesAndLeavesTheRest) {
    DacColor before[256], after[256];
    RunProgram([&] {
        for (int i = 0; i < 256; ++i) SetDacColor(i, 1, 2, 3);
        SetDacColor(255, 40, 40, 40); // as a fade might leave it
        for (int i = 0; i < 256; ++i) before[i] = ReadDacColor(i);
        SetSmileyPalette();
        for (int i = 0; i < 256; ++i) after[i] = ReadDacColor(i);
    });
    std::set<int> changed;
    for (int i = 0; i < 256; ++i)
        if (std::memcmp(&before[i], &after[i], sizeof(DacColor)) != 0) changed.insert(i);
    std::set<int> listed = {0, 255};
    for (int i = 60; i <= 79; ++i) listed.insert(i);
    EXPECT_EQ(changed, listed);
    EXPECT_EQ(after[255].red + after[255].green + after[255].blue, 3 * 63);
    EXPECT_EQ(after[0].red + after[0].green + after[0].blue, 0);
    // The sixteen shades darken steadily from the highlight to the rim.
    for (int i = 64; i < 79; ++i) {
        EXPECT_GT(after[i].red + after[i].green + after[i].blue,
                  after[i + 1].red + after[i + 1].green + after[i + 1].blue)
            << "entry " << i;
    }
}

// ---- Placement -----------------------------------------------------------------

TEST(Placement, TurnsAboutTheAxisAndRoundsHalvesAwayFromZero) {
    struct Case {
        int x, z, angle, want;
    };
    std::vector<Case> cases = {
        {15, 0, 45, 11},   {30, 0, 45, 21},   {45, 0, 45, 32},   {-45, 0, 45, -32},
        {15, 0, 135, -11}, {30, 0, 135, -21}, {45, 0, 135, -32}, {-45, 0, 135, 32},
        {15, 0, 89, 0},    {30, 0, 89, 1},    {45, 0, 89, 1},    {15, 0, 91, 0},
        {30, 0, 91, -1},   {45, 0, 91, -1},   {0, 20, 90, -20},  {30, 10, 30, 21},
    };
    for (int x = -45; x <= 45; ++x) {
        cases.push_back({x, 0, 1, x});
        cases.push_back({x, 0, 359, x});
        cases.push_back({x, 0, 179, -x});
        cases.push_back({x, 0, 181, -x});
    }
    std::vector<int> landed;
    RunProgram([&] {
        for (const Case& c : cases) {
            FillSurface(BackBuffer, 0, 64000, 255);
            PlaceSmiley(c.x, 7, c.z, c.angle);
            // Picture row 5 starts at picture column 1; the box's top-left
            // corner is (xs + 160, y + 100).
            const uint8_t* row = BackBuffer + (107 + 5) * 320;
            const uint8_t* hit = std::find_if(row, row + 320, [](uint8_t v) { return v != 255; });
            landed.push_back(hit == row + 320 ? 9999 : static_cast<int>(hit - row) - 161);
        }
    });
    ASSERT_EQ(landed.size(), cases.size());
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const Case& c = cases[k];
        EXPECT_EQ(landed[k], c.want) << "x " << c.x << " z " << c.z << " angle " << c.angle;
    }
}

TEST(Placement, AnglesOutsideTheTablesDrawNothing) {
    bool untouched = false;
    RunProgram([&] {
        FillSurface(BackBuffer, 0, 64000, 255);
        for (int16_t angle : {0, -1, 361, 1000}) PlaceSmiley(0, 0, 0, angle);
        untouched = std::all_of(BackBuffer, BackBuffer + 64000, [](uint8_t v) { return v == 255; });
    });
    EXPECT_TRUE(untouched);
}

// ---- The shows -----------------------------------------------------------------

// The formations as their pictures describe them. Sprites of different rows
// never overlap, so only the order inside a row matters: one half-turn draws
// each row left to right (by x), the other right to left.
struct Position {
    int x, y;
};

struct ShowCase {
    const char* name;
    void (*show)();
    std::vector<Position> sprites;
    bool firstHalfIncreasingX;
    int fillStart, fillCount, copyStart, copyCount;
};

const ShowCase Shows[] = {
    {"Face",
     FormationShow1,
     {{-30, -45},
      {15, -45},
      {-30, -30},
      {15, -30},
      {-45, 30},
      {30, 30},
      {-30, 45},
      {-15, 45},
      {0, 45},
      {15, 45}},
     true,
     15999,
     48000,
     15999,
     48000},
    {"TeeBang",
     FormationShow2,
     {{-30, -60},
      {-15, -60},
      {0, -60},
      {-15, -45},
      {-15, -30},
      {-15, -15},
      {-15, 0},
      {30, -60},
      {30, -45},
      {30, -30},
      {30, 0}},
     false,
     9599,
     30400,
     9599,
     30400},
    {"Dollar",
     FormationShow3,
     {{-15, -45},
      {0, -45},
      {15, -45},
      {-15, -15},
      {0, -15},
      {15, -15},
      {-15, 15},
      {0, 15},
      {15, 15},
      {-15, -30},
      {15, 0},
      {0, -60},
      {0, 30}},
     false,
     0,
     64000,
     9599,
     38400},
};

void PrintTo(const ShowCase& s, std::ostream* os) {
    *os << s.name;
}

int ColumnAt(int x, int angle) {
    // Round half away from zero, from a cosine computed here.
    return static_cast<int>(std::round(x * std::cos(angle * std::numbers::pi / 180.0)));
}

std::vector<Position> DrawingOrder(const ShowCase& s, int angle) {
    const bool increasing = (angle < 180) == s.firstHalfIncreasingX;
    std::vector<Position> order = s.sprites;
    std::sort(order.begin(), order.end(), [increasing](Position a, Position b) {
        if (a.y != b.y) return a.y < b.y;
        return increasing ? a.x < b.x : a.x > b.x;
    });
    return order;
}

// What Screen must show at angle: white outside the copy band; inside it
// the frame as filled, with the sprites on top. Off the fill band the frame
// keeps the 0 it was cleared to.
std::vector<uint8_t> ExpectedScreen(const ShowCase& s, int angle) {
    std::vector<uint8_t> frame(ScreenBytes, 0);
    std::fill_n(frame.begin() + s.fillStart, s.fillCount, 255);
    for (Position p : DrawingOrder(s, angle)) {
        const int left = ColumnAt(p.x, angle) + 160, top = p.y + 100;
        for (int i = 0; i < 15; ++i)
            for (int j = 0; j < 20; ++j)
                if (SmileySprite[i * 20 + j] != 255)
                    frame[(top + i) * 320 + left + j] = SmileySprite[i * 20 + j];
    }
    std::vector<uint8_t> screen(ScreenBytes, 255);
    std::copy_n(frame.begin() + s.copyStart, s.copyCount, screen.begin() + s.copyStart);
    return screen;
}

// The frames of a show as it presents them, with the angle of each.
struct Frames {
    HeadlessResult result;
    std::vector<int> angles;
    std::vector<std::vector<uint8_t>> screens; // only when kept
};

Frames RunShow(const std::function<void()>& show, const std::string& keys, bool keepScreens,
               const std::function<void(int angle)>& check = {}) {
    Frames f;
    f.result = RunProgram(show, keys, [&](const PresentRecord& r) {
        if (r.kind != PresentKind::Copy) return;
        f.angles.push_back(SpriteAngle);
        if (keepScreens) f.screens.push_back(CopyOf(Screen));
        if (check) check(SpriteAngle);
    });
    return f;
}

// 1, 3, ..., 179, 181, ..., 359, 1, ...
std::vector<int> OddAngles(std::size_t n) {
    std::vector<int> angles;
    for (std::size_t k = 0; k < n; ++k) angles.push_back(static_cast<int>(k % 180) * 2 + 1);
    return angles;
}

class FormationShow : public testing::TestWithParam<ShowCase> {};

TEST_P(FormationShow, TurnsUntilAKeyAndEveryFrameShowsTheFormation) {
    const ShowCase& s = GetParam();
    int wrongFrames = 0;
    std::string firstWrong;
    // No key at all: the headless machine gives up after 2000 frames.
    const Frames f = RunShow(s.show, "", false, [&](int angle) {
        const std::vector<uint8_t> want = ExpectedScreen(s, angle);
        if (std::equal(want.begin(), want.end(), Screen)) return;
        if (wrongFrames++ == 0) {
            const auto at = std::mismatch(want.begin(), want.end(), Screen).first - want.begin();
            firstWrong = "angle " + std::to_string(angle) + " offset " + std::to_string(at);
        }
    });
    EXPECT_TRUE(f.result.starved);
    EXPECT_EQ(f.angles, OddAngles(2000));
    EXPECT_EQ(wrongFrames, 0) << "first at " << firstWrong;
}

TEST_P(FormationShow, MirrorAnglesDifferOnlyWhereARowOverlapsItself) {
    const ShowCase& s = GetParam();
    // A key after one whole turn and a little more.
    const Frames f = RunShow(s.show, "2700:k", true);
    ASSERT_GE(f.angles.size(), 180u);
    const auto screenAt = [&f](int angle) {
        return f.screens[std::find(f.angles.begin(), f.angles.end(), angle) - f.angles.begin()];
    };
    for (int a : {1, 61, 89, 179}) {
        // a and 360 - a put every sprite in the same place.
        std::vector<int> cover(ScreenBytes, 0);
        for (Position p : s.sprites) {
            const int left = ColumnAt(p.x, a) + 160, top = p.y + 100;
            for (int i = 0; i < 15; ++i)
                for (int j = 0; j < 20; ++j)
                    if (SmileySprite[i * 20 + j] != 255) ++cover[(top + i) * 320 + left + j];
        }
        const std::vector<uint8_t> first = screenAt(a), second = screenAt(360 - a);
        int differ = 0;
        for (int offset = 0; offset < ScreenBytes; ++offset) {
            if (first[offset] == second[offset]) continue;
            ++differ;
            ASSERT_GE(cover[offset], 2) << "angle " << a << " offset " << offset;
        }
        // At 61 degrees neighbours in a row overlap by half: the order shows.
        if (a == 61) {
            EXPECT_GT(differ, 0);
        }
        if (a == 179) {
            EXPECT_EQ(differ, 0); // 15 columns apart: no overlap
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Shows, FormationShow, testing::ValuesIn(Shows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FormationShows, AnyKeyEndsAShowAfterTheFrameItIsSeenIn) {
    struct Case {
        int show;
        const char* keys;
        std::size_t frames;
        int lastKey;
        int exitCode;
    } cases[] = {
        // A key already waiting: one frame, at angle 1, still reaches Screen.
        {0, "0:a", 1, 'a', 0},
        {1, "0:a", 1, 'a', 0},
        {2, "0:a", 1, 'a', 0},
        {0, "0:+", 1, '+', 0},
        {1, "0:-", 1, '-', 0},
        {2, "0:esc", 1, 27, 0},
        // During the first half-turn: due at the 71st retrace (1013 ms).
        {0, "1000:x", 71, 'x', 0},
        {2, "1000:x", 71, 'x', 0},
        // Late in the second half-turn.
        {1, "2500:+", 176, '+', 0},
        // Break: the key read ends the program.
        {0, "0:ctrl-c", 1, -1, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(Shows[c.show].name) + " " + c.keys);
        LastKey = 0;
        KeepRunning = true;
        bool returned = false;
        const Frames f = RunShow(
            [&] {
                Shows[c.show].show();
                returned = true;
            },
            c.keys, true);
        EXPECT_EQ(f.result.exitCode, c.exitCode);
        EXPECT_EQ(returned, c.exitCode == 0);
        EXPECT_EQ(f.angles, OddAngles(c.frames));
        if (c.exitCode != 0) continue;
        EXPECT_FALSE(KeepRunning);
        EXPECT_EQ(LastKey, c.lastKey);
        EXPECT_EQ(SpriteAngle, f.angles.back());
        // The last frame stays on Screen.
        EXPECT_TRUE(SameFrame(f.screens.back(), ExpectedScreen(Shows[c.show], f.angles.back())));
    }
}

TEST(FormationShows, TwoValueKeyEndsOneShowAndTheNextAfterItsFirstFrame) {
    uint8_t firstKey = 99, secondKey = 99;
    std::size_t angleOfLast = 0;
    bool leftWaiting = true;
    const Frames f = RunShow(
        [&] {
            FormationShow1();
            firstKey = LastKey;
            angleOfLast = SpriteAngle;
            FormationShow2();
            secondKey = LastKey;
            leftWaiting = KeyWaiting();
        },
        "500:up", false);
    EXPECT_EQ(f.result.exitCode, 0);
    EXPECT_EQ(firstKey, 0);
    EXPECT_EQ(secondKey, 72);
    EXPECT_FALSE(leftWaiting);
    // The first show ran to the frame the key arrived in; the second drew
    // just its frame at angle 1.
    ASSERT_GE(f.angles.size(), 2u);
    EXPECT_EQ(static_cast<std::size_t>(f.angles[f.angles.size() - 2]), angleOfLast);
    EXPECT_EQ(f.angles.back(), 1);
    EXPECT_EQ(f.angles.size(), (angleOfLast + 1) / 2 + 1);
}

} // namespace
