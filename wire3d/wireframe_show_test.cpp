/*
 * Checks the four wireframe shows by running each one headlessly and comparing every presented
 * frame with a separate rendering built from the same segment lists. RunShows prepares the back
 * buffer, trig tables, zoom and graphics mode, then runs the shows. It records the wire angle at
 * each present and the globals left behind afterwards. The tests drive it with key schedules of
 * "ms:key" entries and an optional per-present callback. ExpectedFrame projects each segment's
 * endpoints with Project and draws them with Plot, so a frame matches only if projection, rounding
 * and line stepping agree pixel for pixel.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "display.h"
#include "headless.h"
#include "test_support.h"
#include "wire3d.h"

namespace {

// One segment of an object, as integer end points in object space.
struct Seg {
    int x1, y1, z1, x2, y2, z2;
};
using Object = std::vector<Seg>;

// The four objects as the shows must draw them.
const Object Box = {
    {-30, -30, -1, 30, -30, -1}, {-30, -30, -1, -30, 30, -1}, {30, -30, -1, 30, 30, -1},
    {-30, 30, -1, 30, 30, -1},   {-30, -30, 30, 30, -30, 30}, {-30, -30, 30, -30, 30, 30},
    {30, -30, 30, 30, 30, 30},   {-30, 30, 30, 30, 30, 30},   {-30, -30, 30, -30, -30, -1},
    {30, -30, 30, 30, -30, -1},  {30, 30, 30, 30, 30, -1},    {-30, 30, 30, -30, 30, -1}};
const Object Pyramid = {{0, 0, 0, 30, 0, 0},        {0, 0, 0, 0, -30, 0},
                        {0, -30, 0, 30, -30, 0},    {30, -30, 0, 30, 0, 0},
                        {0, 0, 0, 15, -15, -30},    {0, -30, 0, 15, -15, -30},
                        {30, -30, 0, 15, -15, -30}, {30, 0, 0, 15, -15, -30}};
const Object Axes = {{0, 0, 0, 30, 0, 0},    {0, 0, 0, 0, -30, 0},    {0, 0, 0, 0, 0, -30},
                     {30, 0, 0, 28, -2, 0},  {30, 0, 0, 28, 2, 0},    {0, -30, 0, -2, -28, 0},
                     {0, -30, 0, 2, -28, 0}, {0, 0, -30, -2, 0, -28}, {0, 0, -30, 2, 0, -28}};
const Object Glyphs = {
    {-50, -40, 0, 0, -40, 0},  {-50, -40, 0, -50, -30, 0}, {0, -40, 0, 0, -30, 0},
    {0, -30, 0, -20, -30, 0},  {-20, -30, 0, -20, 30, 0},  {-20, 30, 0, -30, 30, 0},
    {-30, 30, 0, -30, -30, 0}, {-30, -30, 0, -50, -30, 0}, {20, -40, 0, 50, -40, 0},
    {20, -40, 0, 20, -20, 0},  {50, -40, 0, 50, -20, 0},   {20, -20, 0, 30, 0, 0},
    {50, -20, 0, 40, 0, 0},    {30, 0, 0, 40, 0, 0},       {30, 10, 0, 40, 10, 0},
    {30, 10, 0, 20, 20, 0},    {40, 10, 0, 50, 20, 0},     {50, 20, 0, 40, 30, 0},
    {20, 20, 0, 30, 30, 0},    {40, 30, 0, 30, 30, 0}};

// Ties a show's name and entry point to the object it must draw, so one loop can test all four.
struct Show {
    const char* name;
    void (*run)();
    const Object* object;
};
const Show Shows[] = {{"box", WireframeShow1, &Box},
                      {"pyramid", WireframeShow2, &Pyramid},
                      {"axes", WireframeShow3, &Axes},
                      {"glyphs", WireframeShow4, &Glyphs}};

// A second, plain rendering of a frame: the three turns written out, the line
// by its closed form (pixel j is j steps along the major axis and
// floor(((j + 1) m - 1) / n) along the minor one), each pixel one byte early.
void Plot(std::vector<uint8_t>& frame, int x1, int y1, int x2, int y2) {
    const int dx = x2 - x1, dy = y2 - y1;
    // Ties go to y, which makes no difference for exact diagonals because minor then equals j.
    const bool majorX = std::abs(dx) > std::abs(dy);
    const int n = majorX ? std::abs(dx) : std::abs(dy), m = majorX ? std::abs(dy) : std::abs(dx);
    for (int j = 0; j <= n; ++j) {
        // Example with n = 4 and m = 2: j = 0..4 gives minor 0, 0, 1, 1, 2, so the line ends
        // exactly m steps along the minor axis.
        const int minor = (j == 0 || m == 0) ? 0 : ((j + 1) * m - 1) / n;
        const int x = x1 + (dx > 0 ? 1 : -1) * (majorX ? j : minor);
        const int y = y1 + (dy > 0 ? 1 : -1) * (majorX ? minor : j);
        // Column c is stored at byte c - 1. at() throws on a pixel outside the buffer, so a stray
        // projection fails the test instead of writing past it.
        frame.at(y * 320 + x - 1) = 15;
    }
}

// Turns the point by the same angle about x, then y, then z, scales by zoom and centres it at
// column 160, row 100; an unturned box corner (-30, -30) at zoom 1 lands at column 130, row 70.
std::pair<int, int> Project(int x, int y, int z, int a, double zoom) {
    const double s = SinTable[a], c = CosTable[a];
    // Rounding after the first two turns, but not before the zoom, is part of what the frames are
    // checked against; moving a round shifts pixels.
    const double y1 = std::round(y * c - z * s), z1 = std::round(y * s + z * c);
    const double x2 = std::round(x * c - z1 * s);
    const double sx = x2 * c - y1 * s, sy = x2 * s + y1 * c;
    return {int(std::round(sx * zoom)) + 160, int(std::round(sy * zoom)) + 100};
}

std::vector<uint8_t> ExpectedFrame(const Object& object, int angle, double zoom) {
    // Background is 0 and lines are 15, so any extra or missing pixel shows up in the byte
    // compare.
    std::vector<uint8_t> frame(ScreenBytes, 0);
    for (const Seg& s : object) {
        const auto [c1, r1] = Project(s.x1, s.y1, s.z1, angle, zoom);
        const auto [c2, r2] = Project(s.x2, s.y2, s.z2, angle, zoom);
        Plot(frame, c1, r1, c2, r2);
    }
    return frame;
}

// "0:k 0:k ..." : keys all waiting from the start, read one per frame.
std::string AtStart(const std::string& keys) {
    // Example: "+q" becomes "0:+ 0:q ".
    std::string text;
    for (char k : keys) text += std::string("0:") + k + " ";
    return text;
}

struct ShowRun {
    // Holds the headless run's presents, exit code and stop flag.
    HeadlessResult result;
    std::vector<int> angles; // WireAngle at each present
    // True only if the back buffer is all zeros once the shows return.
    bool backBufferClear = false;
    // Snapshots of LastKey, KeepRunning and WireAngle taken right after the shows return.
    uint8_t lastKey = 0;
    bool keepRunning = true;
    int16_t wireAngle = 0;
};

// Prepares the machine as the demo script does before the wireframe part, runs
// shows, and notes the state they leave behind.
ShowRun RunShows(const std::function<void()>& shows, const std::string& keys,
                 const std::function<void(const PresentRecord&)>& onPresent = {},
                 int64_t untilMs = -1) {
    // Points at this call's result so the present hook and the run body write into it.
    static ShowRun* run;
    ShowRun r;
    run = &r;
    HeadlessOptions options;
    options.keys = KeySchedule(keys);
    options.untilMs = untilMs;
    options.onPresent = [&](const PresentRecord& p) {
        // The angle is taken before the caller's hook runs, so angles[i] belongs to present i.
        run->angles.push_back(WireAngle);
        if (onPresent) onPresent(p);
    };
    r.result = RunHeadless(
        [&] {
            // 64000 bytes holds one 320 by 200 frame at one byte per pixel.
            BackBuffer = GetMem(64000);
            FillSurface(BackBuffer, 0, 64000, 0);
            BuildTrigTables();
            Zoom = 1.0;
            SetGraphicsMode();
            shows();
            // Tested after the last frame, so a show must leave the back buffer cleared.
            run->backBufferClear =
                std::all_of(BackBuffer, BackBuffer + ScreenBytes, [](uint8_t b) { return b == 0; });
            run->lastKey = LastKey;
            run->keepRunning = KeepRunning;
            run->wireAngle = WireAngle;
        },
        options);
    return r;
}

bool ScreenIs(const std::vector<uint8_t>& frame) {
    // Compares the whole visible screen byte for byte.
    return std::memcmp(Screen, frame.data(), ScreenBytes) == 0;
}

TEST(WireframeShows, EveryFrameOfATurnMatchesAPlainRendering) {
    // Covers both clamp limits, 0.1 and 1.5, and values between them.
    const double zooms[] = {1.0, 1.5, 0.7, 0.1};
    for (int i = 0; i < 4; ++i) {
        const Show& show = Shows[i];
        SCOPED_TRACE(show.name);
        int mismatches = 0, checked = 0;
        const ShowRun r = RunShows(
            [&] {
                Zoom = zooms[i];
                show.run();
            },
            "5200:q",
            [&](const PresentRecord&) {
                ++checked;
                // Every mismatch is counted, but only the first three are reported, to keep output
                // short.
                if (!ScreenIs(ExpectedFrame(*show.object, WireAngle, zooms[i])) &&
                    ++mismatches <= 3)
                    ADD_FAILURE() << "frame at angle " << WireAngle << " differs";
            });
        EXPECT_EQ(mismatches, 0);
        // The key at 5200 ms must come after more than one full turn of frames.
        EXPECT_GT(checked, 360);
        EXPECT_EQ(r.result.exitCode, 0);
        EXPECT_TRUE(r.backBufferClear);
        EXPECT_EQ(r.lastKey, 'q');
        EXPECT_FALSE(r.keepRunning);
        // The final angle equals the last present's, so no frame was begun after the key.
        EXPECT_EQ(r.wireAngle, r.angles.back()); // ended without another frame
    }
}

TEST(WireframeShows, BoxUnturnedIsTheSquareOneColumnLeft) {
    std::vector<uint8_t> square(ScreenBytes, 0);
    // Rows 70 and 130 across columns 130 to 190, each stored one byte early.
    for (int column = 130; column <= 190; ++column)
        square[70 * 320 + column - 1] = square[130 * 320 + column - 1] = 15;
    for (int row = 70; row <= 130; ++row)
        square[row * 320 + 130 - 1] = square[row * 320 + 190 - 1] = 15;
    int seen = 0;
    RunShows(WireframeShow1, "5200:q", [&](const PresentRecord&) {
        // Angles run 1 to 360, so this frame appears only once before the key.
        if (WireAngle != 360) return;
        ++seen;
        EXPECT_TRUE(ScreenIs(square));
    });
    EXPECT_EQ(seen, 1);
}

TEST(WireframeShows, KeyAlreadyWaitingLetsOneFrameAtAngleOneThrough) {
    for (const Show& show : Shows) {
        SCOPED_TRACE(show.name);
        // A key waiting at 0 ms still lets one frame be drawn at angle 1 and copied to the screen
        // before it is read.
        const ShowRun r = RunShows(show.run, "0:x", [&](const PresentRecord&) {
            EXPECT_TRUE(ScreenIs(ExpectedFrame(*show.object, 1, 1.0)));
        });
        ASSERT_EQ(r.result.presents.size(), 1u);
        EXPECT_EQ(r.result.presents[0].kind, PresentKind::Copy);
        EXPECT_EQ(r.angles, std::vector<int>{1});
        EXPECT_EQ(r.wireAngle, 1);
        EXPECT_EQ(r.lastKey, 'x');
        EXPECT_FALSE(r.keepRunning);
        EXPECT_TRUE(r.backBufferClear);
    }
}

// Keys waiting from the start are read one per frame; each frame must be drawn
// at the zoom the keys before it left.
TEST(WireframeShows, ZoomKeysStepAndClampFromTheNextFrame) {
    struct Case {
        std::string keys; // the last one ends the show
        double want;
    } cases[] = {
        {"+++++q", 1.5},
        {"++++++q", 1.5},
        {"----------q", 0.1},
        {"------------q", 0.1},
        {"-------------++q", 0.30000000000000004},
        {"++-q", 1.0 + 0.1 + 0.1 - 0.1},
        {"+++++++-q", 1.4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        // Entry 0 is the first frame's zoom; entry i + 1 is the zoom left after key i.
        std::vector<double> frameZoom{1.0}; // the zoom each frame must be drawn at
        for (char k : c.keys) {
            double z = frameZoom.back() + (k == '+' ? 0.1 : -0.1);
            // Clamp to 0.1..1.5. For "-------------++q" the zoom sits at 0.1, then two steps give
            // the exact double 0.30000000000000004.
            z = z < 0.1 ? 0.1 : z > 1.5 ? 1.5 : z;
            frameZoom.push_back(z);
        }
        std::size_t frame = 0;
        const ShowRun r = RunShows(WireframeShow1, AtStart(c.keys), [&](const PresentRecord&) {
            EXPECT_TRUE(ScreenIs(ExpectedFrame(Box, WireAngle, frameZoom.at(frame))))
                << "frame " << frame;
            ++frame;
        });
        // One frame per key, with the last key ending the show after its frame.
        EXPECT_EQ(r.result.presents.size(), c.keys.size());
        // Each frame advances the angle by one from 1, so the final angle equals the key count.
        EXPECT_EQ(r.wireAngle, int(c.keys.size()));
        EXPECT_EQ(r.lastKey, 'q');
        EXPECT_EQ(Zoom, c.want);
    }
}

TEST(WireframeShows, ZoomCarriesIntoTheNextShow) {
    double between = 0;
    const ShowRun r = RunShows(
        [&] {
            WireframeShow1();
            between = Zoom;
            WireframeShow2();
        },
        AtStart("++q-x"),
        [&](const PresentRecord& p) {
            // Presents 0 to 2 belong to the first show, which reads '+', '+', 'q'. Present 3 is
            // the pyramid's first frame, at angle 1 with the 1.2 zoom carried over.
            if (p.index == 3) {
                EXPECT_TRUE(ScreenIs(ExpectedFrame(Pyramid, 1, 1.0 + 0.1 + 0.1)));
            }
        });
    EXPECT_EQ(between, 1.0 + 0.1 + 0.1);
    EXPECT_EQ(Zoom, 1.0 + 0.1 + 0.1 - 0.1);
    // The second show restarts at angle 1 and reads '-', then 'x'.
    EXPECT_EQ(r.angles, (std::vector<int>{1, 2, 3, 1, 2}));
}

TEST(WireframeShows, KeyWithoutCharacterEndsTheShowAndLeavesItsScanCode) {
    bool waiting = false;
    uint8_t next = 0;
    const ShowRun r = RunShows(
        [&] {
            WireframeShow3();
            waiting = KeyWaiting();
            next = GetKey();
        },
        "1000:up");
    EXPECT_EQ(r.lastKey, 0);
    EXPECT_FALSE(r.keepRunning);
    EXPECT_TRUE(waiting);
    EXPECT_EQ(next, 72);
    EXPECT_TRUE(r.backBufferClear);
    EXPECT_EQ(r.result.exitCode, 0);
}

TEST(WireframeShows, WithoutAKeyTheTurnsGoOn) {
    for (const Show& show : Shows) {
        SCOPED_TRACE(show.name);
        // No keys are scheduled, so the run is stopped at 6000 ms and must report that.
        const ShowRun r = RunShows(show.run, "", {}, 6000);
        EXPECT_TRUE(r.result.stopped);
        ASSERT_GT(r.angles.size(), 400u);
        EXPECT_EQ(r.angles[0], 1);
        for (std::size_t i = 1; i < r.angles.size(); ++i)
            ASSERT_EQ(r.angles[i], r.angles[i - 1] == 360 ? 1 : r.angles[i - 1] + 1) << i;
        EXPECT_EQ(r.angles[359], 360);
        EXPECT_EQ(r.angles[360], 1);
    }
}

// Whatever the angle and zoom, the objects keep to columns 64..256 and rows
// 10..177 (bytes one column earlier), far from the frame's edges.
TEST(WireframeShows, ObjectsStayInsideTheirBoxAtEveryAngleAndZoom) {
    for (const Show& show : Shows) {
        for (double zoom : {0.1, 1.0, 1.5}) {
            SCOPED_TRACE(::testing::Message() << show.name << " zoom " << zoom);
            std::vector<uint8_t> seen(ScreenBytes, 0);
            const ShowRun r = RunShows(
                [&] {
                    Zoom = zoom;
                    show.run();
                },
                "5200:q",
                [&](const PresentRecord&) {
                    // OR of every presented frame gathers each pixel lit at any angle.
                    for (int k = 0; k < ScreenBytes; ++k) seen[k] |= Screen[k];
                });
            std::vector<int> angles = r.angles;
            std::sort(angles.begin(), angles.end());
            // Removing duplicate angles confirms that all 360 angles were drawn.
            angles.erase(std::unique(angles.begin(), angles.end()), angles.end());
            ASSERT_EQ(angles.size(), 360u);
            int lit = 0;
            for (int k = 0; k < ScreenBytes; ++k) {
                if (!seen[k]) continue;
                ++lit;
                // Undoes the one-byte-early offset, so byte k is column k % 320 + 1.
                const int row = k / 320, column = k % 320 + 1;
                ASSERT_TRUE(column >= 64 && column <= 256 && row >= 10 && row <= 177)
                    << "pixel (" << column << ", " << row << ")";
            }
            EXPECT_GT(lit, 0);
        }
    }
}

} // namespace
