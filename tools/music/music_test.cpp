/*
 * Tests the music tool: the score parser's error messages and arpeggio carry, and the checked-in
 * module in the data folder, read back with libxmp and, if present, rendered by openmpt123. The
 * Module fixture loads that file for each test, and its Rms helper plays it with chosen channels
 * muted. IsWhatTheScoreSays rebuilds the module from score.txt and needs it to match the file byte
 * for byte, so a change to the score or the synthesis also needs the file written again.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <xmp.h>

#include "music_module.h"
#include "scratch_directory.h"

namespace {

const std::string ModulePath = TARNWICK_DATA_DIR "/tarnwick.002";

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// value_or keeps later tests running after a failed parse, so they fail on their own checks rather
// than crashing.
music::Score TheScore() {
    std::string error;
    auto score = music::ParseScore(ReadText(TARNWICK_SOURCE_DIR "/tools/music/score.txt"), error);
    EXPECT_TRUE(score) << error;
    return score.value_or(music::Score{});
}

TEST(Score, ErrorsNameTheirLine) {
    const std::string head = "sample 1 lead wave=lead\nchannel 1 lead\n";
    struct Case {
        std::string text;
        std::string error;
    } cases[] = {
        {head + "pattern a\n1: C-4\nend\norder a\n", "line 4: not a note C-1 to B-3: \"C-4\""},
        {head + "pattern a\n1: ( C-2 . )x33\nend\norder a\n", "line 4: more than 64 rows"},
        {head + "pattern a\n1: ( C-2 . )x32 .\nend\norder a\n",
         "line 4: channel 1 has more than 64 rows"},
        {head + "pattern a\n2: C-2\nend\norder a\n", "line 4: no sample for channel 2"},
        {head + "pattern a\n1: C-2@drum\nend\norder a\n", "line 4: unknown sample \"drum\""},
        {head + "pattern a\n1: C-2!C4\nend\norder a\n",
         "line 4: an effect is three hex digits: \"C-2!C4\""},
        {head + "pattern a\n5: C-2\nend\norder a\n",
         "line 4: expected \"N: notes\" with a channel 1 to 4, or end"},
        {head + "pattern a\n1: ( C-2\nend\norder a\n", "line 4: \"(\" without \")xN\""},
        {head + "pattern a\n1: C-2\n", "pattern \"a\" has no end"},
        {head + "pattern a\n1: C-2\nend\n", "no order list"},
        {"sample 1 lead wave=organ\n", "line 1: unknown wave \"organ\""},
        {"sample 32 lead wave=lead\n",
         "line 1: sample takes a number 1 to 31, a name and settings"},
        {"tempo 300\n", "line 1: tempo takes 32 to 255"},
    };
    // Errors found only at the end of the text, such as a pattern with no end, carry no line
    // number.
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(music::ParseScore(c.text, error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
    std::string error;
    // Order names are checked only when the module is built, so this parse succeeds.
    auto score = music::ParseScore(head + "pattern a\n1: C-2\nend\norder a b\n", error);
    ASSERT_TRUE(score) << error;
    EXPECT_FALSE(music::BuildModule(*score, error));
    EXPECT_EQ(error, "the order list names no pattern \"b\"");
}

TEST(Score, ArpeggioGoesOnUntilTheNextNoteOrRest) {
    std::string error;
    auto score = music::ParseScore("sample 1 pad wave=pulse\nchannel 3 pad\npattern a\n"
                                   "3: A-2!037 . . E-2 . F-2!047 . ^ . .!A02 .\nend\norder a\n",
                                   error);
    ASSERT_TRUE(score) << error;
    const auto& rows = score->patterns[0].rows;
    // Row 3 (E-2) has no effect and so ends the arpeggio; row 7 is the rest, and row 9 has an
    // effect A that takes no part in the carry.
    const int params[] = {0x37, 0x37, 0x37, 0, 0, 0x47, 0x47, 0, 0, 0x02, 0};
    const int effects[] = {0, 0, 0, 0, 0, 0, 0, 0xC, 0, 0xA, 0};
    for (int r = 0; r < 11; ++r) {
        EXPECT_EQ(rows[r][2].param, params[r]) << "row " << r;
        EXPECT_EQ(rows[r][2].effect, effects[r]) << "row " << r;
    }
    EXPECT_EQ(rows[3][2].period, 339); // E-2
    EXPECT_EQ(rows[3][2].sample, 1);
}

// The module as libxmp reads it back.
class Module : public ::testing::Test {
  protected:
    void SetUp() override {
        context_ = xmp_create_context();
        // An ASSERT in SetUp stops the test before it runs when the file does not load.
        ASSERT_EQ(xmp_load_module(context_, ModulePath.c_str()), 0) << ModulePath;
        xmp_get_module_info(context_, &info_);
    }
    void TearDown() override {
        xmp_release_module(context_);
        xmp_free_context(context_);
    }
    // RMS of seconds of music from the start, with only the given channels on.
    double Rms(std::set<int> channels, int seconds) {
        EXPECT_EQ(xmp_start_player(context_, 48000, 0), 0);
        // A mute value of 1 silences every channel not in the set.
        for (int c = 0; c < 4; ++c) xmp_channel_mute(context_, c, channels.count(c) ? 0 : 1);
        // One second of interleaved stereo at 48 kHz; xmp_play_buffer takes its size in bytes,
        // hence the * 2.
        std::vector<int16_t> buffer(48000 * 2);
        double sum = 0;
        for (int s = 0; s < seconds; ++s) {
            xmp_play_buffer(context_, buffer.data(), static_cast<int>(buffer.size() * 2), 0);
            for (int16_t v : buffer) sum += static_cast<double>(v) * v;
        }
        xmp_end_player(context_);
        // Divides by the count of 16-bit values played, both stereo sides counted.
        return std::sqrt(sum / (48000.0 * 2 * seconds));
    }
    xmp_context context_ = nullptr;
    xmp_module_info info_{};
};

TEST_F(Module, IsWhatTheScoreSays) {
    const music::Score score = TheScore();
    std::string error;
    const auto built = music::BuildModule(score, error);
    ASSERT_TRUE(built) << error;
    const std::string file = ReadText(ModulePath);
    // The rebuilt module must equal the file exactly, not just sound alike.
    EXPECT_TRUE(*built == std::vector<uint8_t>(file.begin(), file.end()));
    EXPECT_EQ(file.substr(1080, 4), "M.K.");
    EXPECT_EQ(static_cast<uint8_t>(file[951]), 0x7F);

    const xmp_module& m = *info_.mod;
    EXPECT_EQ(m.chn, 4);
    EXPECT_EQ(m.len, static_cast<int>(score.order.size()));
    EXPECT_EQ(m.pat, static_cast<int>(
                         std::set<std::string>(score.order.begin(), score.order.end()).size()));
    EXPECT_EQ(m.smp, 31);
    for (const music::SampleSpec& spec : score.samples) {
        const music::ModuleSample sample = music::SynthesizeSample(spec);
        const xmp_sample& s = m.xxs[spec.number - 1];
        EXPECT_EQ(m.xxi[spec.number - 1].name, spec.name);
        EXPECT_EQ(s.len, static_cast<int>(sample.data.size()));
        EXPECT_EQ(sample.data.size() % 2, 0u);
        EXPECT_EQ((s.flg & XMP_SAMPLE_LOOP) != 0, sample.loopLength > 2) << spec.name;
    }
    // Every note of every pattern, at one fixed distance between the
    // tracker's periods and libxmp's note numbers. Patterns are numbered in
    // the order the order list first names them.
    std::vector<const music::Pattern*> numbered;
    // Numbers the patterns the same way BuildModule does, so index p here is pattern p in the
    // file.
    for (const std::string& name : score.order)
        for (const music::Pattern& q : score.patterns)
            if (q.name == name && std::find(numbered.begin(), numbered.end(), &q) == numbered.end())
                numbered.push_back(&q);
    ASSERT_EQ(numbered.size(), static_cast<std::size_t>(m.pat));
    // Inverts NotePeriod over all 36 notes, giving 0 for C-1 and 35 for B-3, or -1 for a period no
    // note has.
    const auto noteIndex = [](int period) {
        const char* names = "C-C#D-D#E-F-F#G-G#A-A#B-";
        for (int i = 0; i < 36; ++i)
            if (music::NotePeriod(std::string(names + i % 12 * 2, 2) + char('1' + i / 12)) ==
                period)
                return i;
        return -1;
    };
    int notes = 0, offset = 0;
    for (int p = 0; p < m.pat; ++p)
        for (int row = 0; row < 64; ++row)
            for (int c = 0; c < 4; ++c) {
                const xmp_event& e = m.xxt[m.xxp[p]->index[c]]->event[row];
                const music::Cell& cell = numbered[p]->rows[row][c];
                if (cell.period == 0) {
                    EXPECT_EQ(e.note, 0);
                    continue;
                }
                // libxmp numbers notes with its own offset; it is taken from the first note, and
                // every later note must keep the same one.
                if (notes++ == 0) offset = e.note - noteIndex(cell.period);
                EXPECT_EQ(e.note - noteIndex(cell.period), offset)
                    << numbered[p]->name << " row " << row;
                EXPECT_EQ(e.ins, cell.sample);
            }
    EXPECT_GT(notes, 500);
}

TEST_F(Module, PlaysAtLeast90SecondsAndLoopsWithoutAGap) {
    // The duration is in milliseconds, so at least 90 seconds.
    EXPECT_GE(info_.seq_data[0].duration, 90000);
    // Across the loop point the music goes on: the last second and the first
    // second after it both sound.
    ASSERT_EQ(xmp_start_player(context_, 48000, 0), 0);
    const int endMs = info_.seq_data[0].duration;
    // 480 stereo frames are 10 ms at 48 kHz.
    std::vector<int16_t> buffer(480 * 2); // 10 ms
    xmp_frame_info frame{};
    int loops = 0;
    double quietest = 1e9, window = 0;
    // Plays 3 seconds past the end, so the loop back to the start is inside the measured span.
    for (int ms = 10; ms <= endMs + 3000; ms += 10) {
        xmp_play_buffer(context_, buffer.data(), static_cast<int>(buffer.size() * 2), 0);
        xmp_get_frame_info(context_, &frame);
        loops = frame.loop_count;
        for (int16_t v : buffer) window += static_cast<double>(v) * v;
        if (ms % 100 == 0) { // 100 ms windows, from the last second on
            // 100 ms is 4800 frames of two values each; only windows from the last second on count
            // towards the quietest.
            if (ms > endMs - 1000) quietest = std::min(quietest, std::sqrt(window / (4800.0 * 2)));
            window = 0;
        }
    }
    xmp_end_player(context_);
    // Exactly one loop means playback passed the end once and went on from the start.
    EXPECT_EQ(loops, 1);
    EXPECT_EQ(frame.pos, 0); // back in the first pattern
    EXPECT_GT(quietest, 300);
}

TEST_F(Module, EveryChannelAloneIsAudible) {
    // Thirty seconds of all four channels must be loud enough, and each channel alone must reach a
    // tenth of that level.
    const double all = Rms({0, 1, 2, 3}, 30);
    EXPECT_GT(all, 2000);
    for (int c = 0; c < 4; ++c) EXPECT_GT(Rms({c}, 30), all / 10) << "channel " << c + 1;
}

TEST(ModulePlayer, AnotherPlayerRendersItWithoutError) {
    // The test is skipped, not failed, where openmpt123 is not installed.
    if (std::system("command -v openmpt123 >/dev/null 2>&1") != 0) GTEST_SKIP() << "no openmpt123";
    const ScratchDirectory scratch(ScratchDirectory::Enter::No);
    const std::string dir = scratch.Path().string();
    const std::string copy = dir + "/tarnwick.mod";
    std::ofstream(copy, std::ios::binary) << ReadText(ModulePath);
    const std::string command =
        "openmpt123 --quiet --render --force --no-float " + copy + " >" + dir + "/log 2>&1";
    const int status = std::system(command.c_str());
    EXPECT_EQ(status, 0) << ReadText(dir + "/log");
    // 16-bit stereo at 48 kHz for the whole song, give or take its last row.
    const std::string wav = ReadText(copy + ".wav");
    // Takes away a 44-byte header and counts 4 bytes per 16-bit stereo frame; the song should last
    // about 99.84 seconds, within half a second.
    const double seconds = static_cast<double>(wav.size() - 44) / (48000 * 4);
    EXPECT_NEAR(seconds, 99.84, 0.5);
}

} // namespace
