// Every input of the fuzz corpus and every input a fuzzer once failed on, run
// through the same readers as the fuzz targets, in the ordinary build and
// under the sanitizers.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "fuzz_inputs.h"

namespace fs = std::filesystem;

namespace {

struct Target {
    const char* name; // the folder under fuzz/corpus and fuzz/regressions
    FuzzInput run;
};

const Target targets[] = {
    {"pcx", RunPcxInput},
    {"driver_image", RunDriverImageInput},
    {"module", RunModuleInput},
    {"key_schedule", RunKeyScheduleInput},
    {"frame_list", RunFrameListInput},
    {"video_size", RunVideoSizeInput},
    {"terminal_keys", RunTerminalKeysInput},
    {"replay", RunReplayInput},
};

struct Case {
    const Target* target;
    fs::path file;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.file;
}

std::vector<Case> Cases() {
    std::vector<Case> cases;
    for (const Target& t : targets) {
        for (const char* kind : {"corpus", "regressions"}) {
            const fs::path dir = fs::path(TARNWICK_SOURCE_DIR) / "fuzz" / kind / t.name;
            if (!fs::is_directory(dir)) continue;
            std::vector<fs::path> files;
            for (const auto& entry : fs::directory_iterator(dir))
                if (entry.is_regular_file() && entry.path().filename() != ".gitkeep")
                    files.push_back(entry.path());
            std::sort(files.begin(), files.end());
            for (const fs::path& f : files) cases.push_back({&t, f});
        }
    }
    return cases;
}

std::string CaseName(const testing::TestParamInfo<Case>& info) {
    std::string name = std::string(info.param.target->name) + "_" +
                       info.param.file.parent_path().parent_path().filename().string() + "_" +
                       info.param.file.filename().string();
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

class FuzzReplay : public testing::TestWithParam<Case> {};

TEST_P(FuzzReplay, RunsAsItsBytesAsk) {
    std::ifstream in(GetParam().file, std::ios::binary);
    ASSERT_TRUE(in) << GetParam().file;
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(GetParam().target->run(bytes.data(), bytes.size()), "") << GetParam().file;
}

INSTANTIATE_TEST_SUITE_P(Inputs, FuzzReplay, testing::ValuesIn(Cases()), CaseName);

// Each target has seeds to start from: an empty folder would let the
// replay above pass without running its reader at all.
TEST(FuzzCorpus, EveryTargetHasSeeds) {
    for (const Target& t : targets) {
        const fs::path dir = fs::path(TARNWICK_SOURCE_DIR) / "fuzz" / "corpus" / t.name;
        ASSERT_TRUE(fs::is_directory(dir)) << dir;
        EXPECT_FALSE(fs::is_empty(dir)) << dir;
    }
}

} // namespace
