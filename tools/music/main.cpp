// music SCORE OUTPUT: writes the demo's music module from its score.

#include <cstdio>
#include <fstream>
#include <sstream>

#include "music_module.h"

// Reads the score file named first, has music_module parse it and build the module, and writes the
// module bytes to the file named second; it returns 2 on wrong arguments and 1 on any failure.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: music SCORE OUTPUT\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "music: cannot read %s\n", argv[1]);
        return 1;
    }
    std::ostringstream text;
    text << in.rdbuf();
    std::string error;
    const auto score = music::ParseScore(text.str(), error);
    // Building runs only when parsing succeeded, so error holds the message of whichever step
    // failed.
    const auto module = score ? music::BuildModule(*score, error) : std::nullopt;
    if (!module) {
        std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
        return 1;
    }
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(module->data()),
              static_cast<std::streamsize>(module->size()));
    out.close();
    // Checking after close() also catches a failed open, since the writes then fail too.
    if (!out) {
        std::fprintf(stderr, "music: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
