// The tarnwick program's command line, and the folders its screenshots go
// to.

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <functional>
#include <pwd.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "build_commit.h"
#include "platform.h"
#include "program_options.h"
#include "scratch_directory.h"
#include "screenshot_folder.h"

namespace fs = std::filesystem;

namespace {

// Parsed keeps the parse result together with everything printed to each stream, so a test can
// check both what went to the output stream and what went to the error stream.
struct Parsed {
    ParsedOptions result;
    std::string out, err;
};

// The arguments are only the options, with no program name in front. The streams are fresh for
// each call and are read only after ParseProgramOptions has returned, so they hold everything it
// printed.
Parsed Parse(std::vector<std::string> args) {
    std::ostringstream out, err;
    Parsed p{ParseProgramOptions(args, out, err), {}, {}};
    p.out = out.str();
    p.err = err.str();
    return p;
}

TEST(ProgramOptions, GoodOptionsFillTheMachineOptions) {
    ScratchDirectory scratch;
    // --data must name a folder that exists (a missing one is refused among the bad cases), so
    // "pack" is made first, relative to the current directory.
    fs::create_directory("pack");
    const Parsed p =
        Parse({"--data", "pack", "--fullscreen", "--window-scale", "3", "--sound", "2", "--scaling",
               "pixel", "--scanlines", "--screenshots", "shots", "--record", "run.replay"});
    // ASSERT stops before *p.result.options is dereferenced, and a failure prints whatever the
    // parser said on the error stream.
    ASSERT_TRUE(p.result.options) << p.err;
    const ProgramOptions& o = *p.result.options;
    EXPECT_EQ(o.dataFolder, fs::path("pack"));
    EXPECT_TRUE(o.machine.fullscreen);
    EXPECT_EQ(o.machine.windowScale, 3);
    EXPECT_EQ(o.machine.soundChoice, 2);
    EXPECT_EQ(o.machine.scaling, Scaling::Pixel);
    EXPECT_TRUE(o.machine.scanlines);
    EXPECT_EQ(o.machine.screenshotFolder, fs::path("shots"));
    EXPECT_EQ(o.machine.recordFile, fs::path("run.replay"));
    // Good options print nothing at all, on either stream.
    EXPECT_EQ(p.out + p.err, "");

    // The "--option=value" form is accepted as well as the value as the next word; 16 is also the
    // largest window scale that passes, since 17 is refused among the bad cases.
    const Parsed none = Parse({"--sound=none", "--window-scale=16"});
    ASSERT_TRUE(none.result.options) << none.err;
    EXPECT_EQ(none.result.options->machine.soundChoice, 0);
    // "none" and "0" both become soundChoice 0.
    const Parsed zero = Parse({"--sound", "0"});
    ASSERT_TRUE(zero.result.options) << zero.err;
    EXPECT_EQ(zero.result.options->machine.soundChoice, 0);
    EXPECT_EQ(none.result.options->machine.windowScale, 16);

    // Nothing given: the defaults, and the data folder left to the search.
    const Parsed defaults = Parse({});
    ASSERT_TRUE(defaults.result.options);
    const WindowMachineOptions& d = defaults.result.options->machine;
    // dataFolder tests false when --data is not given.
    EXPECT_FALSE(defaults.result.options->dataFolder);
    EXPECT_FALSE(d.fullscreen);
    // A given --window-scale of 0 is refused, so a 0 here can only be the default.
    EXPECT_EQ(d.windowScale, 0);
    EXPECT_FALSE(d.soundChoice);
    EXPECT_EQ(d.scaling, Scaling::Sharp);
    EXPECT_FALSE(d.scanlines);
    EXPECT_TRUE(d.recordFile.empty());
}

// Every form in the loop, including "--replay=FILE" combined with --record, must give the same
// replayFile and print nothing.
TEST(ProgramOptions, AReplayIsNamedByOptionOrAlone) {
    // Named alone: a replay dropped on the program or opened from a file manager.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--replay", "run.replay"},
          {"run.replay"},
          {"--replay=run.replay", "--record", "again.replay"}}) {
        const Parsed p = Parse(args);
        ASSERT_TRUE(p.result.options) << p.err;
        EXPECT_EQ(p.result.options->replayFile, "run.replay");
        EXPECT_EQ(p.out + p.err, "");
    }
    // --trail is taken only together with --record (a lone --trail is a bad case); without it, the
    // trail is Sparse.
    const Parsed full = Parse({"--record", "run.replay", "--trail", "full"});
    ASSERT_TRUE(full.result.options) << full.err;
    EXPECT_EQ(full.result.options->machine.recordTrail, ReplayTrail::Full);
    EXPECT_EQ(Parse({"--record", "run.replay"}).result.options->machine.recordTrail,
              ReplayTrail::Sparse);
    // A replay combined with a machine option such as --sound is refused, and the message says the
    // replay was "recorded with" its own settings.
    EXPECT_NE(Parse({"x.replay", "--sound", "1"}).err.find("recorded with"), std::string::npos);
}

TEST(ProgramOptions, HelpAndVersionAnswerAndEndWithZero) {
    const Parsed version = Parse({"--version"});
    EXPECT_FALSE(version.result.options);
    EXPECT_EQ(version.result.exitCode, 0);
    // The version goes to the output stream as one line: the name, the version macro, and the
    // build it came from in parentheses.
    EXPECT_EQ(version.out, "tarnwick " TARNWICK_VERSION " (" TARNWICK_BUILT_FROM ")\n");

    const Parsed help = Parse({"--help"});
    EXPECT_FALSE(help.result.options);
    EXPECT_EQ(help.result.exitCode, 0);
    // Each of these must appear somewhere in the help text, including the F12 key and the bare
    // FILE.replay form.
    for (const char* option :
         {"-h, --help", "--data DIR", "--screenshots DIR", "--fullscreen", "--window-scale N",
          "--sound N|none", "--scaling sharp|pixel", "--scanlines", "--version", "F12",
          "--replay FILE", "--trail sparse|full", "FILE.replay"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    // Every value --sound takes is said: 0 too (read across the wrapped lines).
    std::string words;
    // Re-joining the words with single spaces undoes the wrapping and the indentation, so the
    // sentence is found wherever the help text breaks its lines.
    std::istringstream split(help.out);
    for (std::string word; split >> word;) words += word + " ";
    EXPECT_NE(words.find("1 to 9, the output's number as the driver lists them, or 0 or none "
                         "for no sound"),
              std::string::npos)
        << help.out;
    std::istringstream lines(help.out);
    // No line of the help text may be wider than 80 columns.
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(Parse({"-h"}).out, help.out);
}

TEST(ProgramOptions, BadOptionsEndWithOneLineAndExitCodeTwo) {
    ScratchDirectory scratch;
    // "file" exists but is not a folder, for the "--data file" case.
    ScratchDirectory::Write("file", "x");
    // Each case must fail: an unknown option, two replays, a missing or extra value, a trail
    // without a record, a folder that is missing or is a file, window scales outside 1 to 16,
    // sound choices outside 0 to 9 or not a number, and a value given to a flag.
    const std::vector<std::vector<std::string>> bad = {
        {"--bogus"},
        {"one.replay", "two.replay"},
        {"--replay", "a.replay", "b.replay"},
        {"--replay"},
        {"--replay", "a.replay", "--sound", "1"},
        {"a.replay", "--sound", "none"},
        {"--trail", "full"},
        {"--record", "r.replay", "--trail", "every"},
        {"--data"},
        {"--data", "no-such-folder"},
        {"--data", "file"},
        {"--window-scale", "0"},
        {"--window-scale", "17"},
        {"--window-scale", "two"},
        {"--sound", "10"},
        {"--sound", "-1"},
        {"--sound", "loud"},
        {"--sound", ""},
        {"--scaling", "blurry"},
        {"--fullscreen=maybe"},
    };
    for (const auto& args : bad) {
        const Parsed p = Parse(args);
        std::string shown;
        // shown joins the arguments with spaces, so that a failure names the case that failed.
        for (const std::string& a : args) shown += a + " ";
        EXPECT_FALSE(p.result.options) << shown;
        EXPECT_EQ(p.result.exitCode, UsageExitCode) << shown;
        EXPECT_EQ(p.out, "") << shown;
        ASSERT_FALSE(p.err.empty()) << shown;
        // rfind with position 0 matches only at the start, so this checks that the message begins
        // with the program's name.
        EXPECT_EQ(p.err.rfind("tarnwick: ", 0), 0u) << p.err;
        // The first newline must be the last character. A message with no newline at all gives
        // npos, which differs from size() - 1, so it fails too.
        EXPECT_EQ(p.err.find('\n'), p.err.size() - 1) << "not one line: " << p.err;
    }
    // In the program's words, not the parser's.
    const std::pair<std::vector<std::string>, const char*> said[] = {
        {{"--sound"}, "tarnwick: --sound needs a value: N|none (see tarnwick --help)\n"},
        {{"--data", ""},
         "tarnwick: --data: the data folder \"\" does not exist (see tarnwick "
         "--help)\n"},
        {{"--data", "file"},
         "tarnwick: --data: the data folder \"file\" is a file, not a "
         "folder (see tarnwick --help)\n"},
    };
    for (const auto& [args, message] : said) EXPECT_EQ(Parse(args).err, message);
}

// ---- Screenshots ----------------------------------------------------------------------

struct Saved {
    // The file saved and the message, as the child process reported them.
    std::string file, message;
};

// A screenshot saved as a user who is not root would save it (root may
// write anywhere): nobody, when the test runs as root.
Saved SaveAsUser(const ScreenshotPlaces& places) {
    // The child sends its result back through this pipe as text.
    int out[2];
    if (pipe(out) != 0) return {"", "pipe failed"};
    // The save runs in a forked child, so that only the child gives up root and the test process
    // keeps its own user.
    const pid_t pid = fork();
    if (pid == 0) {
        close(out[0]);
        // Root passes permission checks, so the read-only cases would never fail as root. setgid
        // comes before setuid, because once the user id is dropped the group can no longer be
        // changed.
        if (geteuid() == 0) {
            const passwd* nobody = getpwnam("nobody");
            if (!nobody || setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0) _exit(1);
        }
        // static arrays are zero-filled and stay off the stack; the contents of the picture do not
        // matter to these tests.
        static uint8_t pixels[ScreenBytes], palette[256][3];
        const SavedScreenshot saved = SaveScreenshot(places, pixels, palette);
        // The result is sent as "file|message|"; the final bar shows that the whole text arrived.
        const std::string said = saved.file.string() + "|" + saved.message + "|";
        // _exit ends the child without running the exit handlers or flushing the stdio buffers it
        // inherited from the test process.
        _exit(write(out[1], said.data(), said.size()) < 0 ? 1 : 0);
    }
    // The parent closes its own write end, so that read returns 0 once the child's end closes.
    close(out[1]);
    std::string got;
    char buffer[512];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) got.append(buffer, n);
    close(out[0]);
    int status = 0;
    // Reaps the child. Its exit status is not looked at, because the text it sent is checked
    // instead.
    waitpid(pid, &status, 0);
    const std::size_t bar = got.find('|');
    // This rejects empty output, output without a closing bar, or output whose first bar is also
    // its last. For example, "|" has its bar at size() - 1.
    if (got.empty() || got.back() != '|' || bar == got.size() - 1) return {"", "the saver failed"};
    // For example, "F|msg|" gives bar 1: the file is "F", and the message is the 6 - 1 - 2 = 3
    // characters "msg", which leaves out the final bar.
    return {got.substr(0, bar), got.substr(bar + 1, got.size() - bar - 2)};
}

// The pixel aspect a PNG's pHYs chunk records, as (x, y) pixels per unit,
// and its unit; {0, 0, 9} without one.
std::array<uint32_t, 3> PngPixelAspect(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // Reads a big-endian 32-bit number at byte offset at. The callers check the bounds first.
    const auto be32 = [&](std::size_t at) {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = v << 8 | static_cast<uint8_t>(bytes[at + i]);
        return v;
    };
    // Skips the 8-byte PNG signature. Each chunk is a 4-byte length, a 4-byte type, the data and a
    // 4-byte CRC, hence the step of 12 + length, and the check that at least those 12 bytes
    // remain.
    for (std::size_t at = 8; at + 12 <= bytes.size();) {
        const uint32_t length = be32(at);
        // pHYs data is 9 bytes: x and y pixels per unit, then one unit byte. at + 17 is at + 8 +
        // 9, the end of that data.
        if (bytes.compare(at + 4, 4, "pHYs") == 0 && length == 9 && at + 17 <= bytes.size())
            return {be32(at + 8), be32(at + 12), static_cast<uint8_t>(bytes[at + 16])};
        at += 12 + std::size_t{length};
    }
    // With zero pixels per unit, the test's check for a nonzero x fails when the chunk is missing.
    return {0, 0, 9};
}

// A start folder, a home and a data folder of their own, the first two
// belonging to the user who saves.
struct Scene {
    // The scene uses absolute paths under root rather than the current directory.
    Scene() : scratch(ScratchDirectory::Enter::No), root(scratch.Path()) {
        // Others get only search permission on root, so the saving user can reach the folders
        // inside it but can neither list nor write root itself.
        fs::permissions(root,
                        fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        // The folders are given to nobody only when running as root, which matches the user
        // SaveAsUser switches to.
        const passwd* nobody = geteuid() == 0 ? getpwnam("nobody") : nullptr;
        for (const char* folder : {"start", "home", "data", "elsewhere"}) {
            fs::create_directories(root / folder);
            // data keeps its owner; start, home and elsewhere go to nobody.
            if (nobody && std::string(folder) != "data" &&
                chown((root / folder).c_str(), nobody->pw_uid, nobody->pw_gid) != 0)
                ADD_FAILURE() << "cannot give " << folder << " to nobody";
        }
        // In field order: no chosen folder, start, data, home, and empty configHome and
        // picturesEnv.
        places = {{}, root / "start", root / "data", (root / "home").string(), "", ""};
    }
    ScratchDirectory scratch;
    fs::path root;
    ScreenshotPlaces places;
};

void ReadOnly(const fs::path& folder) {
    fs::create_directories(folder);
    // replace sets exactly owner read and search, so nobody may create anything inside, which
    // gives "Permission denied".
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec,
                    fs::perm_options::replace);
}

TEST(ScreenshotFolder, TheRulesAsATable) {
    using Places = ScreenshotPlaces;
    struct Case {
        std::string what;
        std::function<void(const fs::path& root, Places&)> setUp;
        // The path is relative to root, and tarnwick-0001.png is expected inside it.
        std::string folder; // where the file lands, under the scene's root; empty: nowhere
        // Said in the message, in this order ("@" stands for the scene's root).
        std::vector<std::string> said;
    } cases[] = {
        {"no pictures folder yet: ~/Pictures/Tarnwick, made",
         [](const fs::path&, Places&) {},
         "home/Pictures/Tarnwick",
         {}},
        {"user-dirs.dirs names the pictures folder; its last line counts",
         [](const fs::path& root, Places&) {
             // Of the two XDG_PICTURES_DIR lines, only the later one counts; $HOME is expanded to
             // the scene's home.
             fs::create_directories(root / "home/.config");
             ScratchDirectory::Write(root / "home/.config/user-dirs.dirs",
                                     "# written by xdg-user-dirs-update\n"
                                     "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n"
                                     "XDG_MUSIC_DIR=\"$HOME/Musik\"\n"
                                     "XDG_PICTURES_DIR=\"$HOME/Bilder/Fotos\"\n");
         },
         "home/Bilder/Fotos/Tarnwick",
         {}},
        {"XDG_CONFIG_HOME moves user-dirs.dirs",
         [](const fs::path& root, Places& p) {
             fs::create_directories(root / "elsewhere/config");
             ScratchDirectory::Write(root / "elsewhere/config/user-dirs.dirs",
                                     "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
             // With configHome set, ~/.config/user-dirs.dirs is not read at all.
             p.configHome = (root / "elsewhere/config").string();
         },
         "home/Bilder/Tarnwick",
         {}},
        {"XDG_PICTURES_DIR in the environment comes first",
         [](const fs::path& root, Places& p) {
             p.picturesEnv = (root / "elsewhere/Shots").string();
         },
         "elsewhere/Shots/Tarnwick",
         {}},
        {"an XDG_PICTURES_DIR that cannot be made falls back to ~/Pictures",
         [](const fs::path& root, Places& p) {
             // "file" is a plain file, so making a folder below it fails with "Not a directory",
             // and the next pictures folder is tried.
             ScratchDirectory::Write(root / "elsewhere/file", "x");
             p.picturesEnv = (root / "elsewhere/file/Shots").string();
         },
         "home/Pictures/Tarnwick",
         {"(@/elsewhere/file/Shots/Tarnwick: cannot be made: Not a directory)"}},
        {"no HOME: the folder it was started from",
         [](const fs::path&, Places& p) { p.home.clear(); },
         "start",
         {}},
        {"a read-only pictures folder: the folder it was started from",
         [](const fs::path& root, Places&) { ReadOnly(root / "home/Pictures"); },
         "start",
         {"(@/home/Pictures/Tarnwick: cannot be made: Permission denied)"}},
        {"nothing writable: each folder named with why",
         [](const fs::path& root, Places&) {
             // Both places fail, and the message gives each folder with its reason, joined by ";
             // ", in the order they were tried.
             ReadOnly(root / "home/Pictures");
             ReadOnly(root / "start");
         },
         "",
         {"the screenshot could not be saved: @/home/Pictures/Tarnwick: cannot be made: "
          "Permission denied; @/start: cannot create a file: Permission denied"}},
        {"a link in the Tarnwick folder's place is not followed",
         [](const fs::path& root, Places&) {
             fs::create_directories(root / "home/Pictures");
             // The own Tarnwick folder is tried without following links, so the link is refused
             // and the start folder takes the picture. The check at the end proves that elsewhere
             // stays empty.
             fs::create_directory_symlink(root / "elsewhere", root / "home/Pictures/Tarnwick");
         },
         "start",
         {"@/home/Pictures/Tarnwick: is a link, which is not followed"}},
        {"--screenshots: the folder given, made when missing",
         [](const fs::path& root, Places& p) { p.chosen = root / "elsewhere/shots/new"; },
         "elsewhere/shots/new",
         {}},
        {"--screenshots that cannot be written: nowhere else",
         [](const fs::path& root, Places& p) {
             // A chosen folder is the only one tried, so its failure is final.
             ReadOnly(root / "elsewhere/locked");
             p.chosen = root / "elsewhere/locked";
         },
         "",
         {"@/elsewhere/locked: cannot create a file: Permission denied"}},
        {"never the data folder, nor inside it",
         [](const fs::path&, Places& p) {
             // Every place points at data: the pictures folder becomes data/Tarnwick, HOME is
             // gone, and the start is data itself. Both are refused before anything is written.
             p.picturesEnv = p.data.string();
             p.home.clear();
             p.start = p.data;
         },
         "",
         {"@/data/Tarnwick: the data folder is never written; @/data: the data folder is "
          "never written"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases change permissions and links, so each case starts from a new scene.
        Scene scene; // a fresh one for each case
        const fs::path& root = scene.root;
        // The case edits a copy of the scene's places.
        ScreenshotPlaces p = scene.places;
        c.setUp(root, p);
        const Saved saved = SaveAsUser(p);
        if (c.folder.empty()) {
            EXPECT_EQ(saved.file, "") << saved.message;
        } else {
            // Every scene's folders start empty, so the first name, 0001, is expected.
            EXPECT_EQ(saved.file, (root / c.folder / "tarnwick-0001.png").string())
                << saved.message;
            // The message must begin with "screenshot saved as " followed by the full file path.
            EXPECT_EQ(saved.message.rfind("screenshot saved as " + saved.file, 0), 0u)
                << saved.message;
            // The VGA's 5:6 pixels: 6 across for every 5 down, no unit.
            const std::array<uint32_t, 3> aspect = PngPixelAspect(saved.file);
            // Cross-multiplied and widened to 64 bits, x * 5 == y * 6 checks x:y = 6:5 with no
            // division and no overflow. For example, x = 6 and y = 5 give 30 == 30.
            EXPECT_EQ(uint64_t{aspect[0]} * 5, uint64_t{aspect[1]} * 6);
            EXPECT_NE(aspect[0], 0u);
            // Unit 0 means that only the ratio is stated.
            EXPECT_EQ(aspect[2], 0u);
        }
        // Each search starts after the previous match, so the parts must appear in the order
        // listed.
        std::size_t at = 0;
        for (std::string part : c.said) {
            // Each "@" is replaced with the scene's root path.
            for (std::size_t r; (r = part.find('@')) != std::string::npos;)
                part.replace(r, 1, root.string());
            const std::size_t found = saved.message.find(part, at);
            EXPECT_NE(found, std::string::npos) << part << "\n in: " << saved.message;
            if (found != std::string::npos) at = found + part.size();
        }
        // The message is a single line, whichever way the save went.
        EXPECT_EQ(saved.message.find('\n'), std::string::npos);
        // Nothing ever lands in the data folder, and a link is never followed.
        EXPECT_TRUE(fs::is_empty(root / "data"));
        EXPECT_FALSE(fs::exists(root / "elsewhere/tarnwick-0001.png"));
    }
}

} // namespace
