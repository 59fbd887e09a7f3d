/*
 * Implements the shared test helpers: file reading, key schedules, headless runs in a chosen
 * directory, present lines, text rows and stage naming. DemoStageTracker passes every present
 * point to its ShowTracker first, then names the stage from the video mode, the show number and
 * the last part that was not a fade, so it must see the points in order.
 */
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

fs::path DemoDataDir() {
    return TARNWICK_DATA_DIR;
}

void CopyDemoData(const fs::path& dir) {
    fs::create_directories(dir);
    for (const auto& entry : fs::directory_iterator(DemoDataDir()))
        if (entry.path().filename().string().starts_with("tarnwick."))
            fs::copy_file(entry.path(), dir / entry.path().filename(),
                          fs::copy_options::overwrite_existing);
}

std::vector<uint8_t> ReadFileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // The braces give the end-of-stream iterator; a file that cannot be opened reads as empty.
    return {std::istreambuf_iterator<char>(in), {}};
}

std::string ReadFileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<ScheduledKey> KeySchedule(const std::string& text) {
    std::string error;
    auto keys = ParseKeySchedule(text, error);
    EXPECT_TRUE(keys) << "key schedule \"" << text << "\": " << error;
    return keys.value_or(std::vector<ScheduledKey>{});
}

HeadlessOptions WithKeys(const std::string& text, int64_t untilMs) {
    HeadlessOptions options;
    options.keys = KeySchedule(text);
    options.untilMs = untilMs;
    return options;
}

HeadlessResult RunHeadlessIn(const fs::path& dir, const std::function<void()>& program,
                             HeadlessOptions options) {
    const fs::path old = fs::current_path();
    fs::current_path(dir);
    HeadlessResult r = RunHeadless(program, std::move(options));
    fs::current_path(old);
    return r;
}

std::string PresentLine(const PresentRecord& r) {
    char line[96];
    std::snprintf(line, sizeof line, "%d\t%lld\t%s\t%08x\t%08x\n", r.index,
                  static_cast<long long>(r.timeMs), PresentKindName(r.kind), r.screenCrc,
                  r.paletteCrc);
    return line;
}

std::string TextRow(const uint8_t* textScreen, int row) {
    std::string s;
    // Cells take two bytes and the character is the first of each, so row r, column k is at (r *
    // TextColumns + k) * 2.
    for (int k = 0; k < TextColumns; ++k)
        s += static_cast<char>(textScreen[(row * TextColumns + k) * 2]);
    // For an all-blank row find_last_not_of gives npos, and npos + 1 wraps to 0, which gives an
    // empty string.
    return s.substr(0, s.find_last_not_of(' ') + 1);
}

const std::string& DemoStageTracker::Presented(const PresentRecord& r) {
    show_ = shows_.Presented(r);
    if (CurrentVideoMode() == VideoMode::Text) {
        stage_ = graphicsSeen_ ? "closing text screen" : "opening text";
        return stage_;
    }
    graphicsSeen_ = true;
    if (r.kind == PresentKind::Fade && !part_.empty()) {
        // A fade ends the part before it (or leads from a show to the next).
        stage_ = part_ + " (fade out)";
        return stage_;
    }
    const int shows = shows_.Shows();
    // Shows 1 to 4 are wireframes; from 5 on they count again as formation shows, so show 6 is
    // formation show 2.
    if (show_ > 0)
        part_ = show_ <= 4 ? "wireframe show " + std::to_string(show_)
                           : "formation show " + std::to_string(show_ - 4);
    else if (shows == 0)
        part_ = r.keysRead == 0 ? "first title" : "second title";
    else if (shows >= 7)
        part_ = "closing picture";
    stage_ = part_.empty() ? "first title" : part_;
    return stage_;
}
