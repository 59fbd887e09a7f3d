// The parts the page names, followed through whole headless runs of the demo:
// each part once and in order, whatever keys the viewer pressed.

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "demo_parts.h"
#include "headless.h"
#include "machine.h"
#include "test_support.h"

namespace {

using P = DemoPart;

} // namespace

// Readable in a failure's message.
std::ostream& operator<<(std::ostream& out, DemoPart part) {
    return out << "part " << static_cast<int>(part);
}

namespace {

struct Followed {
    std::vector<DemoPart> parts; // each part as it started
    std::vector<DemoPart> waits; // the part in view at each wait for a key
    int exitCode = -1;
};

Followed Follow(const char* keys) {
    DemoParts tracker;
    Followed f;
    auto note = [&] {
        if (f.parts.empty() || f.parts.back() != tracker.Part()) f.parts.push_back(tracker.Part());
    };
    HeadlessOptions options;
    options.keepPresents = false;
    options.onModeChange = [&](VideoMode mode) {
        tracker.ModeChanged(mode, KeysRead());
        note();
    };
    options.onPresent = [&](const PresentRecord& r) {
        tracker.Presented(r.kind, r.blocking, r.keysRead, r.lastKey);
        note();
        if (tracker.WaitsForKey()) f.waits.push_back(tracker.Part());
    };
    f.exitCode = RunDemoWith(keys, options).exitCode;
    return f;
}

const std::vector<DemoPart> Everything = {
    P::None,           P::TitlePicture1,  P::TitlePicture2,  P::WireframeShow1,
    P::WireframeShow2, P::WireframeShow3, P::WireframeShow4, P::FormationShow1,
    P::FormationShow2, P::FormationShow3, P::ClosingPicture, P::ClosingScreen,
};

TEST(DemoParts, EachPartOnceInOrderWhateverTheKeys) {
    struct Case {
        const char* what;
        const char* keys;
        std::vector<DemoPart> parts;
    };
    const std::vector<Case> cases = {
        {"a key for each part",
         "3000:a 8000:b 14000:c 20000:d 26000:e 32000:f 38000:g 44000:h 50000:i 56000:j",
         Everything},
        // "+" and "-" zoom in a wireframe show and end a formation show.
        {"zoom keys",
         "3000:a 8000:b 10000:+ 11000:- 14000:c 17000:+ 20000:d 26000:e 32000:f 38000:+ "
         "44000:g 50000:h 56000:i",
         Everything},
        // An arrow is 0 and a scan code: the second ends the next show at its first frame.
        {"an arrow in the first show",
         "3000:a 8000:b 14000:up 26000:e 32000:f 38000:g 44000:h 50000:i "
         "56000:j",
         Everything},
        // Typed ahead, the second key is read at once: the second picture
        // only fades out and is not named.
        {"two keys at the first picture",
         "3000:a 3001:b 14000:c 20000:d 26000:e 32000:f 38000:g "
         "44000:h 50000:i 56000:j",
         {P::None, P::TitlePicture1, P::WireframeShow1, P::WireframeShow2, P::WireframeShow3,
          P::WireframeShow4, P::FormationShow1, P::FormationShow2, P::FormationShow3,
          P::ClosingPicture, P::ClosingScreen}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Followed f = Follow(c.keys);
        EXPECT_EQ(f.exitCode, 0);
        EXPECT_EQ(f.parts, c.parts);
    }
}

TEST(DemoParts, WaitsForAKeyAtThePicturesOnly) {
    const Followed f = Follow("3000:a 8000:b 14000:c 20000:d 26000:e 32000:f 38000:g 44000:h "
                              "50000:i 56000:j");
    EXPECT_EQ(f.waits,
              (std::vector<DemoPart>{P::TitlePicture1, P::TitlePicture2, P::ClosingPicture}));
}

// In the page the sound question is answered by a key, read with no
// present point after it: the first picture is still the first.
TEST(DemoParts, AKeyReadInTextModeIsNotAPicturesKey) {
    DemoParts tracker;
    tracker.Presented(PresentKind::Wait, false, 0, 0);
    tracker.ModeChanged(VideoMode::Graphics, 1);
    tracker.Presented(PresentKind::Wait, false, 1, '1');
    tracker.Presented(PresentKind::Cycle, false, 1, '1');
    tracker.Presented(PresentKind::Wait, true, 1, '1');
    EXPECT_EQ(tracker.Part(), P::TitlePicture1);
    EXPECT_TRUE(tracker.WaitsForKey());
}

TEST(DemoParts, BreakInAShowStaysInIt) {
    const Followed f = Follow("3000:a 8000:b 14000:c 15000:ctrl-c");
    EXPECT_EQ(f.exitCode, 255);
    EXPECT_EQ(f.parts.back(), P::WireframeShow2);
}

} // namespace
