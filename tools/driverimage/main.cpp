// driverimage OUTPUT: writes the sound driver's image file.

#include <cstdio>
#include <fstream>

#include "driver_image.h"
#include "driver_image_writer.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: driverimage OUTPUT\n");
        return 2;
    }
    // The whole file is built in memory before the output is opened, so a usage error never
    // creates a file.
    const std::vector<uint8_t> file = DriverImageFile(BuildDriverImage(), DriverImageMask);
    std::ofstream out(argv[1], std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()),
              static_cast<std::streamsize>(file.size()));
    out.close();
    // Checking after close makes failures to open, write or flush all end in exit code 1, distinct
    // from usage code 2.
    if (!out) {
        std::fprintf(stderr, "driverimage: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
