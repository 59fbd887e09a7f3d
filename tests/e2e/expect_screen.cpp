// Walks the demo headless, Enter pressed every 50 ms of its clock, and prints
// what the real program must end with on the same data: the exit code on the
// first line, then the text screen it leaves as 25 plain lines.

#include <cstdio>
#include <string>

#include "headless.h"
#include "sequencer.h"
#include "text_render.h"

int main() {
    std::string schedule;
    for (int t = 0; t <= 600'000; t += 50) schedule += std::to_string(t) + ":enter ";
    std::string error;
    HeadlessOptions options;
    options.keys = ParseKeySchedule(schedule, error).value();
    const HeadlessResult result = RunHeadless(RunDemo, options);
    std::printf("%d\n", result.exitCode);
    std::fputs(RenderTextScreen(result.textScreen, TextColours::Plain, TextColumns).c_str(),
               stdout);
    return 0;
}
