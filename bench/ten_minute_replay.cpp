// Writes the ten-minute run of ten_minute_run.h as a replay file's text on
// standard output, for measuring seeks in the page (web_seek_bench.mjs).
#include <cstdio>

#include "ten_minute_run.h"

int main() {
    std::fputs(FormatReplay(TenMinuteRun()).c_str(), stdout);
    return 0;
}
