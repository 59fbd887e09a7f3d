/*
 * Checks the wire3d code against independent references. ClosedFormLine predicts DrawLine's pixels
 * from a formula instead of its running sums, and Lit turns a frame into the set of nonzero
 * offsets. BackBufferTest points BackBuffer at a zeroed static frame, sets pen 15, builds the
 * tables and resets Zoom to 1 before each test. The tests cover exact trig entries, worked and
 * exhaustive lines, erasing by redrawing, dropping pixels outside the frame into guard bytes,
 * RoundAway, and the projection of segments.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <set>
#include <vector>

#include "display.h"
#include "wire3d.h"

namespace {

// Mirrors PlotPixel's addressing: x = 0 falls on the last byte of the row above, and (0, 0) gives
// -1.
int Offset(int x, int y) {
    return y * 320 + x - 1;
}

// The j-th pixel of a line lies j steps along the major axis and
// floor(((j + 1) * m - 1) / n) steps along the minor one (m its delta).
std::vector<int> ClosedFormLine(int x1, int y1, int x2, int y2) {
    const int dx = x2 - x1, dy = y2 - y1;
    const int adx = std::abs(dx), ady = std::abs(dy);
    const bool majorX = adx > ady;
    const int n = majorX ? adx : ady, m = majorX ? ady : adx;
    const int sx = dx > 0 ? 1 : -1, sy = dy > 0 ? 1 : -1;
    std::vector<int> offsets;
    for (int j = 0; j <= n; ++j) {
        // For 10,10 to 14,12 (n 4, m 2) j = 1..4 gives minor 3/4, 5/4, 7/4, 9/4, truncated to 0,
        // 1, 1, 2, which is the worked case below. The m == 0 guard avoids -1 / n, and 1LL keeps
        // long lines such as -32768..32767 from overflowing int.
        const int minor = (j == 0 || m == 0) ? 0 : int(((j + 1LL) * m - 1) / n);
        const int x = x1 + sx * (majorX ? j : minor);
        const int y = y1 + sy * (majorX ? minor : j);
        offsets.push_back(Offset(x, y));
    }
    return offsets;
}

// Records only whether a byte is nonzero, not its colour.
std::set<int> Lit(const uint8_t* frame) {
    std::set<int> lit;
    for (int i = 0; i < ScreenBytes; ++i)
        if (frame[i]) lit.insert(i);
    return lit;
}

class BackBufferTest : public ::testing::Test {
  protected:
    // frame_ is shared by every test, so it is cleared here, and BackBuffer is repointed because
    // some tests move it elsewhere.
    void SetUp() override {
        std::memset(frame_, 0, sizeof frame_);
        BackBuffer = frame_;
        PenColor = 15;
        BuildTrigTables();
        Zoom = 1.0;
    }
    static inline uint8_t frame_[ScreenBytes];
};
using DrawLineTest = BackBufferTest;
using DrawSegment3DTest = BackBufferTest;

TEST(TrigTables, HoldEachWholeDegreeFromItsOwnArgument) {
    BuildTrigTables();
    const double degree = std::numbers::pi / 180.0;
    for (int i = 1; i <= 360; ++i) {
        // Exact equality fails if any entry came from a recurrence or from the other table.
        ASSERT_EQ(SinTable[i], std::sin(i * degree)) << i;
        ASSERT_EQ(CosTable[i], std::cos(i * degree)) << i;
    }
    EXPECT_DOUBLE_EQ(SinTable[90], 1.0);
    EXPECT_DOUBLE_EQ(CosTable[180], -1.0);
    EXPECT_DOUBLE_EQ(SinTable[270], -1.0);
    EXPECT_NEAR(CosTable[90], 0.0, 1e-15);
    EXPECT_NEAR(SinTable[360], 0.0, 1e-15);
    EXPECT_EQ(CosTable[360], 1.0);
    EXPECT_NEAR(SinTable[1], 0.0174524, 1e-7);
    EXPECT_NEAR(CosTable[1], 0.9998477, 1e-7);
}

TEST_F(DrawLineTest, WorkedLinesPlotTheirPixelsInOrder) {
    struct Case {
        int16_t x1, y1, x2, y2;
        std::vector<int> offsets; // in plotting order
    } cases[] = {
        {5, 5, 5, 5, {1604}},
        {10, 10, 14, 12, {3209, 3210, 3531, 3532, 3853}},
        // Reversed, the minor axis steps late from the other end.
        {14,
         12,
         10,
         10,
         {Offset(14, 12), Offset(13, 12), Offset(12, 11), Offset(11, 11), Offset(10, 10)}},
        {100,
         50,
         100,
         45,
         {Offset(100, 50), Offset(100, 49), Offset(100, 48), Offset(100, 47), Offset(100, 46),
          Offset(100, 45)}},
        {20,
         30,
         27,
         33,
         {Offset(20, 30), Offset(21, 30), Offset(22, 31), Offset(23, 31), Offset(24, 32),
          Offset(25, 32), Offset(26, 32), Offset(27, 33)}},
        {0, 5, 0, 5, {1599}}, // x = 0 is the last byte of the row above
        {40,
         40,
         36,
         44,
         {Offset(40, 40), Offset(39, 41), Offset(38, 42), Offset(37, 43), Offset(36, 44)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x1 << "," << c.y1 << " -> " << c.x2 << "," << c.y2);
        // The reference model reproduces the worked order ...
        EXPECT_EQ(ClosedFormLine(c.x1, c.y1, c.x2, c.y2), c.offsets);
        // ... and the line lights exactly those bytes, in the pen colour.
        std::memset(frame_, 0, sizeof frame_);
        PenColor = 9;
        DrawLine(c.x1, c.y1, c.x2, c.y2);
        EXPECT_EQ(Lit(frame_), std::set<int>(c.offsets.begin(), c.offsets.end()));
        for (int o : c.offsets) EXPECT_EQ(frame_[o], 9);
    }
}

// Every endpoint within 20 pixels in each direction, plus 64 long lines whose angles step by
// 0.0982 radians, nearly a full turn.
TEST_F(DrawLineTest, EveryDirectionMatchesTheClosedForm) {
    std::vector<std::pair<int, int>> ends;
    for (int dy = -20; dy <= 20; ++dy)
        for (int dx = -20; dx <= 20; ++dx) ends.push_back({160 + dx, 100 + dy});
    for (int k = 0; k < 64; ++k) // long lines at many slopes
        ends.push_back({160 + int(std::lround(150 * std::cos(k * 0.0982))),
                        100 + int(std::lround(95 * std::sin(k * 0.0982)))});
    for (auto [x, y] : ends) {
        std::memset(frame_, 0, sizeof frame_);
        DrawLine(160, 100, x, y);
        const std::vector<int> want = ClosedFormLine(160, 100, x, y);
        ASSERT_EQ(Lit(frame_), std::set<int>(want.begin(), want.end())) << x << "," << y;
    }
}

// Forward, 10,10 to 14,12 lights (11,10) and (13,11); reversed, it lights (13,12) and (11,11)
// instead, so the reversed erase leaves pixels behind.
TEST_F(DrawLineTest, RedrawInColourZeroErasesOnlyTheSameDirection) {
    struct Case {
        int16_t x1, y1, x2, y2;
    } cases[] = {{10, 10, 14, 12}, {20, 30, 27, 33}, {100, 50, 97, 60}, {200, 150, 120, 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x1 << "," << c.y1 << " -> " << c.x2 << "," << c.y2);
        std::memset(frame_, 0, sizeof frame_);
        PenColor = 15;
        DrawLine(c.x1, c.y1, c.x2, c.y2);
        PenColor = 0;
        DrawLine(c.x1, c.y1, c.x2, c.y2);
        EXPECT_TRUE(Lit(frame_).empty());

        PenColor = 15;
        DrawLine(c.x1, c.y1, c.x2, c.y2);
        PenColor = 0;
        DrawLine(c.x2, c.y2, c.x1, c.y1);
        EXPECT_FALSE(Lit(frame_).empty());
    }
}

TEST_F(DrawLineTest, DropsPixelsThatFallOutsideTheFrame) {
    constexpr int guard = 1024;
    // 1024 guard bytes on each side of the frame catch any write that escapes it.
    static uint8_t block[guard + ScreenBytes + guard];
    struct Case {
        int16_t x1, y1, x2, y2;
    } cases[] = {{0, 0, 0, 0},   {1, 200, 1, 200},    {310, 190, 330, 215},
                 {-5, -5, 5, 5}, {-400, 10, 700, 10}, {-32768, -32768, 32767, 32767}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x1 << "," << c.y1 << " -> " << c.x2 << "," << c.y2);
        std::memset(block, 0, sizeof block);
        BackBuffer = block + guard;
        PenColor = 15;
        DrawLine(c.x1, c.y1, c.x2, c.y2);
        EXPECT_TRUE(std::all_of(block, block + guard, [](uint8_t b) { return b == 0; }));
        EXPECT_TRUE(std::all_of(block + guard + ScreenBytes, block + sizeof block,
                                [](uint8_t b) { return b == 0; }));
        std::set<int> inside;
        // Expected pixels are the closed-form line cut to offsets inside the frame.
        for (int o : ClosedFormLine(c.x1, c.y1, c.x2, c.y2))
            if (o >= 0 && o < ScreenBytes) inside.insert(o);
        EXPECT_EQ(Lit(BackBuffer), inside);
    }
}

// Out-of-range values saturate and NaN becomes 0.
TEST(RoundAway, TakesHalvesAwayFromZero) {
    struct Case {
        double value;
        int16_t want;
    } cases[] = {{2.5, 3},       {-2.5, -3},       {0.5, 1},       {-0.5, -1},
                 {2.4999999, 2}, {-2.4999999, -2}, {7.5, 8},       {-14.837, -15},
                 {0.027, 0},     {1e6, 32767},     {-1e6, -32768}, {std::nan(""), 0}};
    for (const Case& c : cases) EXPECT_EQ(RoundAway(c.value), c.want) << c.value;
}

// DrawSegment3D must end in exactly the DrawLine call given: the same pixels,
// which also pins the line's direction.
TEST_F(DrawSegment3DTest, SegmentsProjectToTheirLines) {
    struct Case {
        int16_t p[6];
        int16_t angle[3];
        double zoom;
        int16_t line[4];
    } cases[] = {
        {{10, 20, 30, -5, 7, -9}, {20, 40, 60}, 1.0, {145, 92, 151, 105}},
        {{-30, -30, -1, 30, -30, -1}, {10, 10, 10}, 1.0, {136, 66, 196, 77}},
        {{-30, -30, -1, 30, -30, -1}, {10, 10, 10}, 1.5, {125, 50, 213, 65}},
        {{-30, -30, -1, 30, -30, -1}, {10, 10, 10}, 0.5, {148, 83, 178, 88}},
        // Rounded between turns; unrounded, the first row would be 70.
        {{-30, -30, -1, 30, -30, -1}, {1, 1, 1}, 1.0, {131, 69, 191, 71}},
        {{-30, -30, -1, -30, 30, -1}, {10, 10, 10}, 1.0, {136, 66, 125, 124}},
        {{-30, -30, -1, 30, -30, -1}, {360, 360, 360}, 1.0, {130, 70, 190, 70}},
        {{0, 0, 0, 30, 0, 0}, {90, 90, 90}, 1.0, {160, 100, 160, 100}},
        {{30, 0, 0, 28, -2, 0}, {90, 90, 90}, 1.0, {160, 100, 160, 102}},
        {{30, 0, 0, 28, 2, 0}, {90, 90, 90}, 1.0, {160, 100, 160, 98}},
        {{0, 0, 0, 0, -30, 0}, {90, 90, 90}, 1.0, {160, 100, 160, 130}},
        {{0, 0, 0, 0, 0, -30}, {90, 90, 90}, 1.0, {160, 100, 130, 100}},
    };
    // The reference line is drawn into its own buffer, so both results come from DrawLine's pixel
    // rules.
    static uint8_t expected[ScreenBytes];
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "angle " << c.angle[0] << " zoom " << c.zoom
                                          << " line " << c.line[0] << "," << c.line[1]);
        Zoom = c.zoom;
        std::memset(frame_, 0, sizeof frame_);
        DrawSegment3D(c.p[0], c.p[1], c.p[2], c.p[3], c.p[4], c.p[5], c.angle[0], c.angle[1],
                      c.angle[2]);
        std::memset(expected, 0, sizeof expected);
        BackBuffer = expected;
        DrawLine(c.line[0], c.line[1], c.line[2], c.line[3]);
        // Restored before the next case, because DrawSegment3D writes through BackBuffer.
        BackBuffer = frame_;
        EXPECT_EQ(Lit(frame_), Lit(expected));
    }
}

// At 360 degrees every turn is the identity up to rounding, so (x, y) lands at (x + 160, y + 100)
// and (-y, x) at (160 - y, x + 100).
TEST_F(DrawSegment3DTest, FullTurnLeavesEveryPointWhereItWas) {
    for (int16_t x = -60; x <= 60; x += 7)
        for (int16_t y = -60; y <= 60; y += 11) {
            std::memset(frame_, 0, sizeof frame_);
            DrawSegment3D(x, y, 25, int16_t(-y), x, -13, 360, 360, 360);
            const std::vector<int> want = ClosedFormLine(x + 160, y + 100, 160 - y, x + 100);
            ASSERT_EQ(Lit(frame_), std::set<int>(want.begin(), want.end())) << x << "," << y;
        }
}

TEST_F(DrawSegment3DTest, AngleOutsideTheTablesDrawsNothing) {
    // Each bad angle is tried in each of the three slots, and the frame must still be empty
    // afterwards.
    for (int16_t bad : {int16_t(0), int16_t(-1), int16_t(361)}) {
        DrawSegment3D(-30, -30, -1, 30, -30, -1, bad, 10, 10);
        DrawSegment3D(-30, -30, -1, 30, -30, -1, 10, bad, 10);
        DrawSegment3D(-30, -30, -1, 30, -30, -1, 10, 10, bad);
    }
    EXPECT_TRUE(Lit(frame_).empty());
}

} // namespace
