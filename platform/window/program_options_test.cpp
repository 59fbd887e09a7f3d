// The tarnwick program's command line, its search for the data folder and
// the folder its screenshots go to; and the real binary refusing a bad
// option before it opens anything.

#include <gtest/gtest.h>

#include <pwd.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "program_options.h"
#include "scratch_directory.h"
#include "screenshot_folder.h"

namespace fs = std::filesystem;

namespace {

struct Parsed {
    ParsedOptions result;
    std::string out, err;
};

Parsed Parse(std::vector<std::string> args) {
    std::ostringstream out, err;
    Parsed p{ParseProgramOptions(args, out, err), {}, {}};
    p.out = out.str();
    p.err = err.str();
    return p;
}

TEST(ProgramOptions, GoodOptionsFillTheMachineOptions) {
    ScratchDirectory scratch;
    fs::create_directory("pack");
    const Parsed p = Parse({"--data", "pack", "--fullscreen", "--window-scale", "3", "--sound", "2",
                            "--scaling", "pixel", "--scanlines"});
    ASSERT_TRUE(p.result.options) << p.err;
    const ProgramOptions& o = *p.result.options;
    EXPECT_EQ(o.dataFolder, fs::path("pack"));
    EXPECT_TRUE(o.machine.fullscreen);
    EXPECT_EQ(o.machine.windowScale, 3);
    EXPECT_EQ(o.machine.soundChoice, 2);
    EXPECT_EQ(o.machine.scaling, Scaling::Pixel);
    EXPECT_TRUE(o.machine.scanlines);
    EXPECT_EQ(p.out + p.err, "");

    const Parsed none = Parse({"--sound=none", "--window-scale=16"});
    ASSERT_TRUE(none.result.options) << none.err;
    EXPECT_EQ(none.result.options->machine.soundChoice, 0);
    EXPECT_EQ(none.result.options->machine.windowScale, 16);

    // Nothing given: the defaults, and the data folder left to the search.
    const Parsed defaults = Parse({});
    ASSERT_TRUE(defaults.result.options);
    const WindowMachineOptions& d = defaults.result.options->machine;
    EXPECT_FALSE(defaults.result.options->dataFolder);
    EXPECT_FALSE(d.fullscreen);
    EXPECT_EQ(d.windowScale, 0);
    EXPECT_FALSE(d.soundChoice);
    EXPECT_EQ(d.scaling, Scaling::Sharp);
    EXPECT_FALSE(d.scanlines);
}

TEST(ProgramOptions, HelpAndVersionAnswerAndEndWithZero) {
    const Parsed version = Parse({"--version"});
    EXPECT_FALSE(version.result.options);
    EXPECT_EQ(version.result.exitCode, 0);
    EXPECT_EQ(version.out, "tarnwick " TARNWICK_VERSION "\n");

    const Parsed help = Parse({"--help"});
    EXPECT_FALSE(help.result.options);
    EXPECT_EQ(help.result.exitCode, 0);
    for (const char* option : {"--data", "--fullscreen", "--window-scale", "--sound", "--scaling",
                               "--scanlines", "--version", "F12"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    EXPECT_EQ(help.err, "");
}

TEST(ProgramOptions, BadOptionsEndWithOneLineAndExitCodeTwo) {
    ScratchDirectory scratch;
    ScratchDirectory::Write("file", "x");
    const std::vector<std::vector<std::string>> bad = {
        {"--bogus"},
        {"extra"},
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
        for (const std::string& a : args) shown += a + " ";
        EXPECT_FALSE(p.result.options) << shown;
        EXPECT_EQ(p.result.exitCode, UsageExitCode) << shown;
        EXPECT_EQ(p.out, "") << shown;
        ASSERT_FALSE(p.err.empty()) << shown;
        EXPECT_EQ(p.err.rfind("tarnwick: ", 0), 0u) << p.err;
        EXPECT_EQ(p.err.find('\n'), p.err.size() - 1) << "not one line: " << p.err;
    }
}

// ---- The data folder ----------------------------------------------------------------

void MakeDataFolder(const fs::path& folder, int files = 5) {
    fs::create_directories(folder);
    for (int i = 0; i < files; ++i)
        ScratchDirectory::Write((folder / DataFileNames[i]).string(), "x");
}

TEST(DataFolder, SearchTakesTheFirstPlaceThatHoldsAllFiveFiles) {
    ScratchDirectory scratch;
    const fs::path root = scratch.Path();
    const fs::path current = root / "here", installed = root / "usr/share/tarnwick",
                   program = root / "build";
    const std::vector<fs::path> places = DataFolderCandidates(current, installed, program);
    // The current directory, the installed folder, the installed folder as
    // seen from the program, the build tree's data beside the program.
    ASSERT_EQ(places.size(), 4u);
    EXPECT_EQ(places[0], current);
    EXPECT_EQ(places[1], installed);
    EXPECT_EQ(places[3], program / "data");

    fs::create_directories(current);
    DataSearch none = FindDataFolder(places);
    EXPECT_FALSE(none.found);
    // The message names every place looked in, on one line.
    for (const fs::path& p : places)
        EXPECT_NE(none.message.find(p.string()), std::string::npos) << none.message;
    EXPECT_EQ(none.message.find('\n'), std::string::npos);

    MakeDataFolder(program / "data");
    EXPECT_EQ(FindDataFolder(places).found, program / "data");
    MakeDataFolder(installed);
    EXPECT_EQ(FindDataFolder(places).found, installed);
    // Four of the five files are not a data folder.
    MakeDataFolder(current, 4);
    EXPECT_EQ(FindDataFolder(places).found, installed);
    MakeDataFolder(current);
    EXPECT_EQ(FindDataFolder(places).found, current);
}

TEST(DataFolder, AnInstalledTreeIsFoundFromTheProgramsPlace) {
    ScratchDirectory scratch;
    // An install unpacked somewhere else than the prefix it was built for.
    const fs::path root = scratch.Path() / "unpacked";
    const fs::path bin = root / "usr" / TARNWICK_INSTALL_BINDIR;
    MakeDataFolder(root / "usr" / TARNWICK_INSTALL_DATADIR);
    const DataSearch s =
        FindDataFolder(DataFolderCandidates(scratch.Path(), "/nowhere/tarnwick", bin));
    ASSERT_TRUE(s.found) << s.message;
    EXPECT_TRUE(fs::equivalent(*s.found, root / "usr" / TARNWICK_INSTALL_DATADIR));
}

// ---- Screenshots ----------------------------------------------------------------------

// The folder chosen for a screenshot, worked out as a user who is not root
// (root may write anywhere): nobody, when the test runs as root.
std::string ChooseAsUser(const ScreenshotPlaces& places) {
    int out[2];
    if (pipe(out) != 0) return "pipe failed";
    const pid_t pid = fork();
    if (pid == 0) {
        close(out[0]);
        if (geteuid() == 0) {
            const passwd* nobody = getpwnam("nobody");
            if (!nobody || setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0) _exit(1);
        }
        const std::string chosen = ChooseScreenshotFolder(places).string() + "|";
        _exit(write(out[1], chosen.data(), chosen.size()) < 0 ? 1 : 0);
    }
    close(out[1]);
    std::string got;
    char buffer[512];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) got.append(buffer, n);
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (got.empty() || got.back() != '|') return "the chooser failed";
    got.pop_back();
    return got;
}

class ScreenshotFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        root = scratch.Path();
        fs::permissions(root,
                        fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        fs::create_directories(root / "start");
        fs::create_directories(root / "home");
        fs::create_directories(root / "data");
        // The home belongs to the user the choice is made as.
        if (geteuid() == 0) {
            const passwd* nobody = getpwnam("nobody");
            ASSERT_NE(nobody, nullptr);
            ASSERT_EQ(chown((root / "home").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
            ASSERT_EQ(chown((root / "start").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        }
        places = {root / "start", root / "data", (root / "home").string(), "", ""};
    }
    ScratchDirectory scratch;
    fs::path root;
    ScreenshotPlaces places;
};

TEST_F(ScreenshotFolder, TheStartFolderWhenItCanBeWritten) {
    EXPECT_EQ(ChooseAsUser(places), (root / "start").string());
    EXPECT_FALSE(fs::exists(root / "home/Pictures"));
}

TEST_F(ScreenshotFolder, AnUnwritableStartFolderSendsThemToThePicturesFolder) {
    fs::permissions(root / "start", fs::perms::owner_read | fs::perms::owner_exec,
                    fs::perm_options::replace);
    // No user-dirs file: ~/Pictures, made when it is not there.
    EXPECT_EQ(ChooseAsUser(places), (root / "home/Pictures").string());
    EXPECT_TRUE(fs::is_directory(root / "home/Pictures"));

    // The user's own pictures folder, from user-dirs.dirs; the last line counts.
    fs::create_directories(root / "home/.config");
    ScratchDirectory::Write((root / "home/.config/user-dirs.dirs").string(),
                            "# written by xdg-user-dirs-update\n"
                            "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n"
                            "XDG_MUSIC_DIR=\"$HOME/Musik\"\n"
                            "XDG_PICTURES_DIR=\"$HOME/Bilder/Fotos\"\n");
    EXPECT_EQ(ChooseAsUser(places), (root / "home/Bilder/Fotos").string());
    // XDG_CONFIG_HOME moves the file; XDG_PICTURES_DIR in the environment wins.
    places.configHome = (root / "elsewhere").string();
    EXPECT_EQ(ChooseAsUser(places), (root / "home/Pictures").string());
    places.picturesEnv = (root / "home/Shots").string();
    EXPECT_EQ(ChooseAsUser(places), (root / "home/Shots").string());
}

TEST_F(ScreenshotFolder, NeverTheDataFolder) {
    // Started in the data folder, which could be written: still not there.
    places.start = places.data;
    EXPECT_EQ(ChooseAsUser(places), (root / "home/Pictures").string());
    // And nowhere at all when the pictures folder is the data folder too.
    places.picturesEnv = places.data.string();
    EXPECT_EQ(ChooseAsUser(places), "");
}

} // namespace
