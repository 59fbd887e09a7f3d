// The whole demo walked on the headless machine with the key schedule in
// keys.txt, compared with the stored record of the same walk: every present
// point (index, time, kind, CRC-32 of the screen and of the palette, as in a
// presents file) and the final text screen. Any change to what the demo shows,
// or when, fails here. Where the output is meant to change, `make golden`
// writes the record again (TARNWICK_GOLDEN_UPDATE=1), and the difference shows
// in review.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "display.h"
#include "png_writer.h"
#include "sequencer.h"
#include "test_support.h"
#include "wire3d.h"

namespace fs = std::filesystem;

namespace {

const fs::path RecordDir = TARNWICK_SOURCE_DIR "/tests/golden";
const fs::path DiffDir = TARNWICK_GOLDEN_DIFF_DIR; // in the build folder

bool Updating() {
    const char* v = std::getenv("TARNWICK_GOLDEN_UPDATE");
    return v && *v && std::strcmp(v, "0") != 0;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// keys.txt: one key a line ("TIME:KEY"), "#" starts a comment.
std::string StoredSchedule() {
    std::string keys;
    for (std::string line : Lines(ReadFileText(RecordDir / "keys.txt"))) {
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        for (std::string word; words >> word;) keys += word + " ";
    }
    return keys;
}

// The text screen as hex, a row of 80 cells (character, attribute) a line.
std::string TextScreenHex(const uint8_t* cells) {
    std::string hex;
    char byte[3];
    for (int i = 0; i < TextScreenBytes; ++i) {
        std::snprintf(byte, sizeof byte, "%02x", cells[i]);
        hex += byte;
        if ((i + 1) % (TextColumns * 2) == 0) hex += '\n';
    }
    return hex;
}

std::string Printable(const std::string& row) {
    std::string s;
    for (unsigned char c : row) s += c >= 32 && c < 127 ? static_cast<char>(c) : '.';
    return s;
}

struct Walk {
    HeadlessResult result;
    std::vector<std::string> lines; // the presents file, header first
    std::vector<std::string> where; // the part of the demo of each present point
    double zoomMin = 1.0, zoomMax = 1.0;
    int shows = 0;
    uint8_t lastKey = 0xFF;
    // The first present point that differs from the record, with pictures of
    // it and of the one before it.
    int firstDifferent = -1;
    std::vector<std::string> pictures;
};

// Runs the walk; with expected lines, writes the pictures of the first
// present point that differs from them.
Walk RunWalk(const std::string& keys, const std::vector<std::string>& expected) {
    Walk w;
    std::error_code ignored;
    if (!Updating()) fs::remove_all(DiffDir, ignored); // pictures of an earlier failure
    w.lines.push_back(std::string(PresentsHeader, std::strlen(PresentsHeader) - 1));
    DemoStageTracker stages;
    std::vector<uint8_t> before(ScreenBytes), beforePalette(256 * 3);
    HeadlessOptions options;
    options.onPresent = [&](const PresentRecord& r) {
        std::string line = PresentLine(r);
        line.pop_back();
        w.lines.push_back(line);
        const std::string& stage = stages.Presented(r);
        w.where.push_back(stages.Show() ? stage + ", frame " +
                                              std::to_string(stages.FrameInShow()) + " of the show"
                                        : stage);
        if (stages.Show() >= 1 && stages.Show() <= 4) {
            w.zoomMin = std::min(w.zoomMin, Zoom);
            w.zoomMax = std::max(w.zoomMax, Zoom);
        }
        const std::size_t at = w.lines.size() - 1;
        if (!Updating() && w.firstDifferent < 0 &&
            (at >= expected.size() || expected[at] != line)) {
            w.firstDifferent = r.index;
            fs::create_directories(DiffDir);
            char name[64];
            std::snprintf(name, sizeof name, "frame-%06d-got.png", r.index);
            if (WriteScreenPng((DiffDir / name).string()))
                w.pictures.push_back((DiffDir / name).string());
            if (r.index > 0) {
                // The frame before, as it was shown (and as the record has it,
                // since its line still matched).
                std::vector<uint8_t> now(Screen, Screen + ScreenBytes);
                uint8_t palette[256][3];
                std::memcpy(palette, DacRegisters, sizeof palette);
                std::memcpy(Screen, before.data(), ScreenBytes);
                std::memcpy(DacRegisters, beforePalette.data(), sizeof palette);
                std::snprintf(name, sizeof name, "frame-%06d-before.png", r.index - 1);
                if (WriteScreenPng((DiffDir / name).string()))
                    w.pictures.push_back((DiffDir / name).string());
                std::memcpy(Screen, now.data(), ScreenBytes);
                std::memcpy(DacRegisters, palette, sizeof palette);
            }
        }
        std::memcpy(before.data(), Screen, ScreenBytes);
        std::memcpy(beforePalette.data(), DacRegisters, beforePalette.size());
        w.shows = stages.Show() > w.shows ? stages.Show() : w.shows;
    };
    w.result = RunDemoWith(keys, std::move(options));
    w.lastKey = LastKey;
    return w;
}

// The first differing lines, a few before and after, each present point with
// the part of the demo it belongs to.
std::string DescribePresentDifference(const Walk& w, const std::vector<std::string>& expected) {
    const std::size_t n = std::max(w.lines.size(), expected.size());
    std::size_t first = 0;
    while (first < n && first < w.lines.size() && first < expected.size() &&
           w.lines[first] == expected[first])
        ++first;
    const auto whereAt = [&](std::size_t line) -> std::string {
        if (line == 0) return "header";
        if (line - 1 < w.where.size()) return w.where[line - 1];
        return "after the end of this run";
    };
    std::ostringstream out;
    std::size_t differing = 0;
    std::map<std::string, int> parts; // the parts with differences, by first line
    std::vector<std::string> partOrder;
    for (std::size_t i = first; i < n; ++i) {
        const bool same = i < w.lines.size() && i < expected.size() && w.lines[i] == expected[i];
        if (same) continue;
        ++differing;
        std::string part = whereAt(i);
        part = part.substr(0, part.find(", frame"));
        if (!parts.count(part)) partOrder.push_back(part);
        ++parts[part];
    }
    out << "The present points differ from the record from present " << first - 1 << " ("
        << whereAt(first) << "): " << differing << " of " << expected.size() - 1
        << " recorded lines differ; this run has " << w.lines.size() - 1 << ".\n";
    out << "Parts with differences:";
    for (const std::string& p : partOrder) out << " " << p << " (" << parts[p] << ")";
    out << "\n     index\ttime_ms\tkind\tscreen\tpalette\n";
    const std::size_t from = first >= 4 ? first - 3 : 1;
    for (std::size_t i = from; i < std::min(n, first + 4); ++i) {
        const bool hasWant = i < expected.size(), hasGot = i < w.lines.size();
        if (hasWant && hasGot && expected[i] == w.lines[i]) {
            out << "     " << expected[i] << "\t" << whereAt(i) << "\n";
            continue;
        }
        out << "  -  " << (hasWant ? expected[i] : "(none)") << "\n";
        out << "  +  " << (hasGot ? w.lines[i] : "(none)") << "\t" << whereAt(i) << "\n";
    }
    return out.str();
}

std::string DescribeTextScreenDifference(const std::string& want, const std::string& got) {
    const std::vector<std::string> wantRows = Lines(want), gotRows = Lines(got);
    std::ostringstream out;
    out << "The final text screen (closing text screen) differs from the record:\n";
    int shown = 0;
    for (std::size_t row = 0; row < std::max(wantRows.size(), gotRows.size()) && shown < 3; ++row) {
        const std::string w = row < wantRows.size() ? wantRows[row] : "";
        const std::string g = row < gotRows.size() ? gotRows[row] : "";
        if (w == g) continue;
        ++shown;
        std::size_t at = 0;
        while (at < w.size() && at < g.size() && w[at] == g[at]) ++at;
        const auto text = [](const std::string& hex) {
            std::string chars;
            for (std::size_t i = 0; i + 1 < hex.size(); i += 4)
                chars += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
            return Printable(chars);
        };
        out << "  row " << row << ", column " << at / 4
            << (at % 4 < 2 ? " (character)" : " (colour)") << ":\n  -  " << text(w) << "\n  +  "
            << text(g) << "\n";
    }
    return out.str();
}

TEST(Golden, TheWalkIsAsRecorded) {
    const std::string keys = StoredSchedule();
    ASSERT_FALSE(keys.empty()) << "no keys in " << RecordDir / "keys.txt";
    const std::vector<std::string> expected = Lines(ReadFileText(RecordDir / "presents.tsv"));
    const Walk w = RunWalk(keys, expected);

    // The schedule must take the walk through every part: both zoom keys in
    // the wireframe shows, every show ended by a key, the closing picture's
    // wait ended by the first value of an arrow key, and the closing screen.
    ASSERT_EQ(w.result.exitCode, 0) << w.result.message;
    EXPECT_EQ(w.shows, 7);
    EXPECT_GT(w.zoomMax, 1.0);
    EXPECT_LT(w.zoomMin, 1.0);
    EXPECT_EQ(w.lastKey, 0);
    EXPECT_EQ(w.result.finalMode, VideoMode::Text);

    std::string presents;
    for (const std::string& line : w.lines) presents += line + "\n";
    const std::string textScreen = TextScreenHex(w.result.textScreen);
    if (Updating()) {
        std::ofstream(RecordDir / "presents.tsv", std::ios::binary) << presents;
        std::ofstream(RecordDir / "textscreen.hex", std::ios::binary) << textScreen;
        std::printf("golden: wrote %s and %s (%zu present points)\n",
                    (RecordDir / "presents.tsv").string().c_str(),
                    (RecordDir / "textscreen.hex").string().c_str(), w.lines.size() - 1);
        return;
    }

    if (w.lines != expected) {
        std::string pictures;
        for (const std::string& p : w.pictures) pictures += "\n  " + p;
        ADD_FAILURE() << DescribePresentDifference(w, expected)
                      << "Pictures of the first differing present point and the one before:"
                      << pictures
                      << "\nIf the change is meant, run `make golden` and commit the record.";
    }
    const std::string wantText = ReadFileText(RecordDir / "textscreen.hex");
    if (textScreen != wantText) {
        ADD_FAILURE() << DescribeTextScreenDifference(wantText, textScreen)
                      << "If the change is meant, run `make golden` and commit the record.";
    }
}

} // namespace
