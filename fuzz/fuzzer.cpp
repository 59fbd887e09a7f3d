// One libFuzzer target: FUZZ_INPUT names the reader it drives. A run that does
// not do what its input asks for stops the fuzzer with the reason.

#include <cstdio>
#include <cstdlib>

#include "fuzz_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string problem = FUZZ_INPUT(data, size);
    if (!problem.empty()) {
        std::fprintf(stderr, "tarnwick fuzz: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
