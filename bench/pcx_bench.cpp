// Putting the three pictures on Screen: the decoding step alone, the whole
// ShowPcxPicture (file reads and palette included) on the headless machine,
// and a plain 64000-byte copy as the yardstick.

#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "display.h"
#include "headless.h"

namespace {

const char* const Pictures[] = {"tarnwick.006", "tarnwick.005", "tarnwick.004"};

std::string PicturePath(int64_t which) {
    return std::string(TARNWICK_DATA_DIR) + "/" + Pictures[which];
}

// The coded pixels as ShowPcxPicture reads them: up to 64000 bytes from byte 128.
std::vector<uint8_t> CodedPixels(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in.seekg(128)) return {};
    std::vector<uint8_t> coded(64000);
    in.read(reinterpret_cast<char*>(coded.data()), static_cast<std::streamsize>(coded.size()));
    coded.resize(static_cast<std::size_t>(in.gcount()));
    return coded;
}

void BM_DecodePcxPixels(benchmark::State& state) {
    const std::vector<uint8_t> coded = CodedPixels(PicturePath(state.range(0)));
    if (coded.empty()) {
        state.SkipWithError("picture missing: build the pictures target first");
        return;
    }
    for (auto _ : state) {
        DecodePcxPixels(coded.data(), static_cast<uint32_t>(coded.size()));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t{ScreenBytes});
    state.SetLabel(Pictures[state.range(0)]);
}
BENCHMARK(BM_DecodePcxPixels)->DenseRange(0, 2);

void BM_ShowPcxPicture(benchmark::State& state) {
    const std::string path = PicturePath(state.range(0));
    if (CodedPixels(path).empty()) {
        state.SkipWithError("picture missing: build the pictures target first");
        return;
    }
    RunHeadless([&] {
        SetGraphicsMode();
        for (auto _ : state) ShowPcxPicture(path.c_str());
    });
    state.SetBytesProcessed(state.iterations() * int64_t{ScreenBytes});
    state.SetLabel(Pictures[state.range(0)]);
}
BENCHMARK(BM_ShowPcxPicture)->DenseRange(0, 2);

void BM_CopyFrame(benchmark::State& state) {
    std::vector<uint8_t> frame(ScreenBytes, 7);
    for (auto _ : state) {
        std::memcpy(Screen, frame.data(), ScreenBytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t{ScreenBytes});
}
BENCHMARK(BM_CopyFrame);

} // namespace
