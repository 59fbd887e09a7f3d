#include <iostream>

#include "capture.h"

int main(int argc, char** argv) {
    std::string error;
    const auto options = ParseCaptureArguments({argv + 1, argv + argc}, error);
    if (!options) {
        std::cerr << "tarnwick-capture: " << error << "\n";
        return 2;
    }
    return RunCapture(*options);
}
