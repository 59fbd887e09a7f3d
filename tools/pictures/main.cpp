// Writes the demo's three pictures into a directory:
//   tarnwick.006 (first title), tarnwick.005 (second title),
//   tarnwick.004 (closing picture).

#include <cstdio>
#include <string>

#include "artwork.h"

// Takes exactly one argument, the output directory; any other count prints usage and returns 2.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    struct Output {
        const char* name;
        // Each entry draws a fresh Canvas, encoded only when its turn comes.
        pictures::Canvas (*draw)();
    };
    const Output outputs[] = {{"tarnwick.006", pictures::TitlePicture},
                              {"tarnwick.005", pictures::MoodPicture},
                              {"tarnwick.004", pictures::ClosingPicture}};
    // Stops at the first failed write with status 1; files written before it stay on disk.
    for (const Output& out : outputs) {
        const std::string path = dir + "/" + out.name;
        if (!pictures::WriteFile(path, out.draw().EncodePcx())) {
            std::fprintf(stderr, "tarnwick-pictures: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
