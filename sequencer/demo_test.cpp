#include <gtest/gtest.h>

#include "display.h"
#include "headless.h"
#include "sequencer.h"

namespace {

TEST(Script, WritesTheConsoleTextsInOrder) {
    HeadlessOptions options;
    const HeadlessResult r = RunHeadless(RunDemo, options);
    EXPECT_EQ(r.console.substr(0, 56 + 71 + 3),
              "During the demo, press a key to move to the next part...\n"
              "Also, during the 3d part, use the \"+\" & \"-\" keys to control zoomfactor.\n\n");
}

} // namespace
