// tarnwick-capture as a program: its command line, and its outputs whole or
// absent when the run is stopped by a signal, ffmpeg fails, the disk fills,
// an output names a data file, or the file system is not what it expects.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "build_commit.h"
#include "test_support.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

bool FfmpegAvailable() {
    return std::system("ffmpeg -version >/dev/null 2>&1") == 0;
}

// 'text', safe in a shell command.
std::string Q(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// A run that goes on for an hour of virtual time with the music recorded:
// long enough to be stopped from outside while it writes.
const char* const LongRun = "--keys '3000:a 6000:b 9000:c 12000:d 3600000:+' --until 3600000";

struct Ran {
    int status = -1; // as waitpid gives it
    std::string out, err;
};

class CaptureProgram : public ::testing::Test {
  protected:
    // Starts "sh -c script"; the script ends by exec'ing the capture, so the
    // process is the capture's. Its standard output and error go to files.
    pid_t Start(const std::string& script, int errFd = -1) {
        const std::string command = "cd " + Q(dir_.string()) + " && " + script + " >" +
                                    Q((dir_ / "stdout").string()) +
                                    (errFd >= 0 ? "" : " 2>" + Q((dir_ / "stderr").string()));
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (errFd >= 0) posix_spawn_file_actions_adddup2(&actions, errFd, 2);
        const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
        pid_t pid = -1;
        EXPECT_EQ(
            posix_spawn(&pid, "/bin/sh", &actions, nullptr, const_cast<char**>(argv), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }
    Ran Finish(pid_t pid) {
        Ran ran;
        const auto deadline = std::chrono::steady_clock::now() + 120s;
        while (waitpid(pid, &ran.status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid, SIGKILL);
                waitpid(pid, &ran.status, 0);
                ADD_FAILURE() << "the capture did not end";
                break;
            }
            std::this_thread::sleep_for(20ms);
        }
        ran.out = ReadFileText(dir_ / "stdout");
        ran.err = ReadFileText(dir_ / "stderr");
        return ran;
    }
    // Runs the capture with these arguments (shell words), after prefix.
    Ran Run(const std::string& args, const std::string& prefix = "") {
        return Finish(Start(prefix + "exec " + Q(TARNWICK_CAPTURE) + " " + args));
    }
    std::string Data() const { return "--data " + Q(TARNWICK_DATA_DIR) + " "; }
    // An ffmpeg in dir_/bin running script; it finds the real one in the
    // PATH the test was given. Runs put dir_/bin first in their PATH.
    void FakeFfmpeg(const std::string& script) const {
        fs::create_directories(dir_ / "bin");
        ScratchDirectory::Write(dir_ / "bin" / "ffmpeg",
                                "#!/bin/sh\nPATH=" + Q(std::getenv("PATH")) + "\n" + script);
        fs::permissions(dir_ / "bin" / "ffmpeg", fs::perms::owner_all);
    }

    // The hidden folders a run writes in, wherever they are under dir_.
    std::vector<fs::path> Leftovers() const {
        std::vector<fs::path> found;
        for (const auto& e : fs::recursive_directory_iterator(dir_))
            if (e.path().filename().string().rfind(".tarnwick-capture", 0) == 0)
                found.push_back(e.path());
        return found;
    }
    // Waits until the run has written at least bytes of its music.
    bool MusicUnderway(std::size_t bytes) const {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < deadline) {
            for (const fs::path& folder : Leftovers()) {
                std::error_code ec;
                if (fs::file_size(folder / "music.wav", ec) >= bytes) return true;
            }
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    ScratchDirectory scratch_{ScratchDirectory::Enter::No};
    const fs::path& dir_ = scratch_.Path();
};

bool OneLine(const std::string& text) {
    return !text.empty() && text.back() == '\n' && text.find('\n') == text.size() - 1;
}

TEST_F(CaptureProgram, UsageMistakesAreOneLineAndExit2) {
    struct Case {
        std::string args;
        const char* mentions;
    } cases[] = {
        {"--bogus", "--bogus"},
        {"stray", "stray"},
        {"--out", "--out"},
        {"--size 641x480", "641x480"},
        {"--size 640", "640"},
        {"--frames 5-1", "5-1"},
        {"--frames 1,,2", "1,,2"},
        {"--until soon", "soon"},
        {"--until 86400001", "24 hours"},           // a day and a millisecond
        {"--keys '1000:a 90000000:b'", "24 hours"}, // a key after 25 hours
        {"--keys '10:a 5:b'", "backwards"},
        {"--keys '10:nokey'", "nokey"},
        {"--wav x.wav --until 22400000", "4 GiB"},      // 6 h 13 min of music
        {"--video x.mp4 --keys '22400000:a'", "4 GiB"}, // its sound track likewise
        {"--video x.avi", "must end in .mp4, .mkv, .gif or .webp"},
        {"--video x.gif --fps 60", "at most 50 frames a second"},
        {"--fps 71", "1 to 70"},
        {"--size 1081p", "1081p"},
        {"--scaling smooth", "smooth"},
        {"--from 5000", "give --video or --wav"},
        {"--wav x.wav --from 5000 --to 5000", "not before --to"},
        {"--wav x.wav --from 5000 --until 4000", "not before --until"},
        {"--data /nonexistent/dir", "/nonexistent/dir"},
        {"--data /", "the data folder / lacks tarnwick.001"},
        {"--keys \"$(printf '1:\\033[2J')\"", "\"?[2J\""}, // control characters are not echoed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Ran ran = Run(c.args);
        ASSERT_TRUE(WIFEXITED(ran.status));
        EXPECT_EQ(WEXITSTATUS(ran.status), 2);
        EXPECT_TRUE(OneLine(ran.err)) << ran.err;
        EXPECT_NE(ran.err.find(c.mentions), std::string::npos) << ran.err;
        EXPECT_EQ(ran.out, "");
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), {}), 2); // stdout and stderr only
}

TEST_F(CaptureProgram, HelpListsEveryOptionAsTheGuideDoes) {
    const Ran help = Run("--help");
    EXPECT_EQ(help.status, 0);
    // Option, its value's name, and what it means, on lines of at most 80
    // columns: "      --size WxH          the video's size ..." and the lines
    // after it that go on at the description's column.
    std::map<std::string, std::string> listed;
    static const std::regex optionLine(
        "^  (?:-[a-z], |    )(--[a-z]+(?: [^ ]+(?: [^ ]+)?)?)(?: {2,}(\\S.*))?$");
    static const std::regex goesOn("^ {26}(\\S.*)$");
    std::istringstream lines(help.out);
    std::string* meaning = nullptr;
    for (std::string line; std::getline(lines, line);) {
        EXPECT_LE(line.size(), 80u) << line;
        std::smatch m;
        if (std::regex_match(line, m, optionLine)) {
            meaning = &listed[m[1]];
            *meaning = m[2];
        } else if (meaning && std::regex_match(line, m, goesOn)) {
            *meaning += (meaning->empty() ? "" : " ") + m[1].str();
        } else {
            meaning = nullptr;
        }
    }
    EXPECT_EQ(Run("-h").out, help.out);
    std::set<std::string> names;
    for (const auto& [option, meaning] : listed) names.insert(option.substr(0, option.find(' ')));
    EXPECT_EQ(names, (std::set<std::string>{"--help",   "--version",    "--data",    "--keys",
                                            "--replay", "--frames",     "--out",     "--until",
                                            "--video",  "--size",       "--scaling", "--scanlines",
                                            "--fps",    "--from",       "--to",      "--hold",
                                            "--wav",    "--textscreen", "--gallery", "--quiet"}))
        << help.out;

    // The capture guide's table of the program's options says the same.
    const std::string readme = ReadFileText(fs::path(TARNWICK_SOURCE_DIR) / "docs/capture.md");
    const auto section = readme.find("## Options");
    ASSERT_NE(section, std::string::npos);
    std::map<std::string, std::string> documented;
    static const std::regex row("^\\| `(--[^`]+)` \\| (.*) \\|$");
    std::istringstream rows(readme.substr(section, readme.find("\n## ", section + 1) - section));
    for (std::string line; std::getline(rows, line);) {
        std::smatch m;
        if (!std::regex_match(line, m, row)) continue;
        std::string meaning = m[2];
        std::erase(meaning, '`');
        documented[m[1]] = meaning;
    }
    EXPECT_EQ(documented, listed);

    const Ran version = Run("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string("tarnwick-capture ") + TARNWICK_VERSION + " (" +
                               TARNWICK_BUILT_FROM + ")\n");
}

// The data folder is found as tarnwick finds it: --data, else the current
// folder, the installed one, the build tree's beside the program.
TEST_F(CaptureProgram, FindsItsDataAsTarnwickDoes) {
    const std::string quick = "--until 5000 --quiet --out " + Q((dir_ / "cap").string());
    // From a folder without data: the build tree's, beside the program.
    Ran ran = Run(quick, "cd " + Q(dir_.string()) + " && ");
    EXPECT_EQ(ran.status, 0) << ran.err;
    // The current folder comes first: its damaged picture is the one shown.
    CopyDemoData(dir_ / "here");
    ScratchDirectory::Write(dir_ / "here/tarnwick.006", std::string(2000, '\xEE'));
    ran = Run(quick, "cd " + Q((dir_ / "here").string()) + " && ");
    ASSERT_TRUE(WIFEXITED(ran.status));
    EXPECT_EQ(WEXITSTATUS(ran.status), 1) << ran.err;
    EXPECT_NE(ran.err.find("tarnwick.006: palette marker"), std::string::npos) << ran.err;
    // A folder given that lacks a file is still the data folder: the demo
    // meets the lack when it comes to it (here it ends before).
    fs::remove(dir_ / "here/tarnwick.004");
    ran = Run("--data " + Q((dir_ / "here").string()) + " " + quick);
    ASSERT_TRUE(WIFEXITED(ran.status));
    EXPECT_EQ(WEXITSTATUS(ran.status), 1) << ran.err;
    EXPECT_NE(ran.err.find("tarnwick.006: palette marker"), std::string::npos) << ran.err;
    // One that holds none of the five is refused before anything runs.
    fs::create_directory(dir_ / "empty");
    ran = Run("--data " + Q((dir_ / "empty").string()) + " " + quick);
    ASSERT_TRUE(WIFEXITED(ran.status));
    EXPECT_EQ(WEXITSTATUS(ran.status), 2);
    EXPECT_EQ(ran.err, "tarnwick-capture: the data folder " + (dir_ / "empty").string() +
                           " lacks tarnwick.001 (it holds none of the five)\n");
}

// Each signal, arriving while the music is being written into a folder that
// holds the files of an earlier run: the program removes what it began,
// leaves the earlier files as they were, and dies by the same signal.
TEST_F(CaptureProgram, AStoppingSignalLeavesEarlierFilesAndDiesByIt) {
    const bool video = FfmpegAvailable();
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGPIPE}) {
        SCOPED_TRACE(strsignal(sig));
        fs::create_directories(dir_ / "cap");
        ScratchDirectory::Write(dir_ / "music.wav", "earlier music");
        ScratchDirectory::Write(dir_ / "demo.mp4", "earlier video");
        ScratchDirectory::Write(dir_ / "cap" / "presents.tsv", "earlier presents");
        std::string args = Data() + LongRun + " --quiet --out " + Q((dir_ / "cap").string()) +
                           " --wav " + Q((dir_ / "music.wav").string());
        if (video && sig == SIGINT) args += " --video " + Q((dir_ / "demo.mp4").string());
        const pid_t pid = Start("exec " + Q(TARNWICK_CAPTURE) + " " + args);
        ASSERT_TRUE(MusicUnderway(1 << 20));
        kill(pid, sig);
        const Ran ran = Finish(pid);
        ASSERT_TRUE(WIFSIGNALED(ran.status)) << ran.status << ran.err;
        EXPECT_EQ(WTERMSIG(ran.status), sig);
        EXPECT_NE(ran.err.find("stopped by"), std::string::npos) << ran.err;
        EXPECT_EQ(Leftovers(), std::vector<fs::path>{});
        EXPECT_EQ(ReadFileText(dir_ / "music.wav"), "earlier music");
        EXPECT_EQ(ReadFileText(dir_ / "demo.mp4"), "earlier video");
        EXPECT_EQ(ReadFileText(dir_ / "cap" / "presents.tsv"), "earlier presents");
    }
}

// The progress line is for a person at a terminal: into a pipe or a file
// the program writes nothing but errors.
TEST_F(CaptureProgram, ProgressShowsOnlyOnATerminal) {
    const Ran ran = Run(Data() + "--until 3000 --out " + Q((dir_ / "cap").string()));
    EXPECT_EQ(ran.status, 0);
    EXPECT_EQ(ran.err, "");
}

// On terminals of 80, 60 and 40 columns the progress line is rewritten in
// place and leaves exactly one line, never wider than the terminal.
TEST_F(CaptureProgram, ProgressFitsTheTerminal) {
    if (std::system("tmux -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    for (const int columns : {80, 60, 40}) {
        SCOPED_TRACE(columns);
        // A server per size: the last one may still be going away after
        // kill-server, and a new session on its socket would find it dying.
        const std::string tmux =
            "tmux -S " + Q((dir_ / ("tmux" + std::to_string(columns))).string()) + " ";
        const std::string run = Q(TARNWICK_CAPTURE) + " " + Data() + "--until 20000 --out " +
                                Q((dir_ / "cap").string()) + " --wav " +
                                Q((dir_ / "music.wav").string()) + "; echo END; sleep 60";
        ASSERT_EQ(
            std::system((tmux + "new-session -d -x " + std::to_string(columns) + " -y 20 " + Q(run))
                            .c_str()),
            0);
        std::vector<std::string> rows;
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < deadline) {
            std::system((tmux + "capture-pane -p >" + Q((dir_ / "pane").string())).c_str());
            std::istringstream pane(ReadFileText(dir_ / "pane"));
            rows.clear();
            for (std::string row; std::getline(pane, row);)
                if (!row.empty()) rows.push_back(row);
            if (!rows.empty() && rows.back() == "END") break;
            std::this_thread::sleep_for(100ms);
        }
        std::system((tmux + "kill-server 2>/dev/null").c_str());
        ASSERT_FALSE(rows.empty());
        ASSERT_EQ(rows.back(), "END");
        ASSERT_EQ(rows.size(), 2u) << rows.front();
        EXPECT_LT(rows.front().size(), static_cast<std::size_t>(columns)) << rows.front();
        EXPECT_NE(rows.front().find("100%"), std::string::npos) << rows.front();
    }
}

TEST_F(CaptureProgram, AFailingFfmpegLeavesTheEarlierVideo) {
    if (!FfmpegAvailable()) GTEST_SKIP() << "ffmpeg is not installed";
    struct Case {
        const char* what;
        const char* script; // an ffmpeg earlier in PATH
    } cases[] = {
        {"fails at once",
         "case \"$*\" in -version|*-encoders) exec ffmpeg \"$@\";; esac\nexit 1\n"},
        {"fails adding the sound",
         "for a; do [ \"$a\" = aac ] && exit 1; done\nexec ffmpeg \"$@\"\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeFfmpeg(c.script);
        ScratchDirectory::Write(dir_ / "demo.mp4", "earlier video");
        const Ran ran =
            Run(Data() + "--keys '3000:a 6000:b' --until 8000 --quiet --size 64x48 --out " +
                    Q((dir_ / "cap").string()) + " --video " + Q((dir_ / "demo.mp4").string()),
                "PATH=" + Q((dir_ / "bin").string()) + ":\"$PATH\" ");
        ASSERT_TRUE(WIFEXITED(ran.status)) << ran.status;
        EXPECT_EQ(WEXITSTATUS(ran.status), 2);
        EXPECT_TRUE(OneLine(ran.err)) << ran.err;
        EXPECT_NE(ran.err.find("demo.mp4: ffmpeg failed (exit status 1)"), std::string::npos)
            << ran.err;
        EXPECT_EQ(ReadFileText(dir_ / "demo.mp4"), "earlier video");
        EXPECT_FALSE(fs::exists(dir_ / "cap" / "presents.tsv"));
        EXPECT_EQ(Leftovers(), std::vector<fs::path>{});
    }
}

// What ffmpeg lacks or says is told: a missing encoder before the run (and
// nothing is left of it), ffmpeg's own last words when it fails; a missing
// ffmpeg, before the run too.
TEST_F(CaptureProgram, FfmpegsReasonsAreTold) {
    if (!FfmpegAvailable()) GTEST_SKIP() << "ffmpeg is not installed";
    struct Case {
        const char* what;
        const char* script; // an ffmpeg earlier in PATH
        const char* video;
        std::string said;
    } cases[] = {
        {"built without libx264",
         "case \"$*\" in *-encoders) ffmpeg \"$@\" | grep -v libx264; exit 0;; esac\n"
         "exec ffmpeg \"$@\"\n",
         "demo.mp4",
         "demo.mp4: this ffmpeg has no libx264: the .mp4 needs it; .mkv needs only FFV1 and "
         "FLAC, which every ffmpeg has\n"},
        {"built without libwebp",
         "case \"$*\" in *-encoders) ffmpeg \"$@\" | grep -v libwebp; exit 0;; esac\n"
         "exec ffmpeg \"$@\"\n",
         "demo.webp",
         "demo.webp: this ffmpeg has no libwebp_anim: the .webp needs it; .mkv needs only FFV1 "
         "and FLAC, which every ffmpeg has\n"},
        {"fails saying why",
         "case \"$*\" in -version|*-encoders) exec ffmpeg \"$@\";; esac\n"
         "echo 'first words' >&2; echo 'Conversion failed: the reason' >&2; exit 1\n",
         "demo.mkv",
         "demo.mkv: ffmpeg failed (exit status 1); it said:\n  first words\n"
         "  Conversion failed: the reason\n"},
        {"not installed", nullptr, "demo.mkv",
         "--video needs ffmpeg, which was not found (the Debian package ffmpeg has it)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = Q((dir_ / "bin").string());
        if (c.script) {
            FakeFfmpeg(c.script);
            path += ":\"$PATH\"";
        } else {
            fs::remove(dir_ / "bin" / "ffmpeg"); // and no other on PATH
        }
        const Ran ran =
            Run(Data() + "--keys '3000:a 6000:b' --until 8000 --quiet --size 64x48 --out " +
                    Q((dir_ / "cap").string()) + " --video " + Q((dir_ / c.video).string()),
                "PATH=" + path + " ");
        EXPECT_EQ(ran.status, 2 << 8) << ran.err;
        EXPECT_TRUE(ran.err.ends_with(c.said)) << ran.err;
        EXPECT_FALSE(fs::exists(dir_ / c.video));
        EXPECT_FALSE(fs::exists(dir_ / "cap")); // made by the run, taken away with it
    }
}

// A full disk: ffmpeg's own reason is told.
TEST_F(CaptureProgram, AFullDiskIsToldInFfmpegsWords) {
    if (!FfmpegAvailable()) GTEST_SKIP() << "ffmpeg is not installed";
    const fs::path small = dir_ / "small";
    fs::create_directories(small);
    const std::string mount = "mount -t tmpfs -o size=256k tmpfs " + Q(small.string());
    if (std::system((mount + " 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here (needs root and the right to mount)";
    // A GIF has no sound: the first to find the disk full is ffmpeg.
    const Ran ran =
        Run(Data() + "--keys '3000:a 6000:b' --until 9000 --quiet --size 640x480 --out " +
            Q((dir_ / "cap").string()) + " --video " + Q((small / "demo.gif").string()));
    const bool leftEmpty = fs::is_empty(small);
    std::system(("umount " + Q(small.string())).c_str());
    EXPECT_EQ(ran.status, 2 << 8) << ran.err;
    EXPECT_NE(ran.err.find("demo.gif: ffmpeg failed (exit status "), std::string::npos) << ran.err;
    EXPECT_NE(ran.err.find("No space left on device"), std::string::npos) << ran.err;
    EXPECT_TRUE(leftEmpty);
}

// ffmpeg gets nothing of the caller's: not its standard input, not a
// descriptor it left open, not a signal it ignores or blocks.
TEST_F(CaptureProgram, FfmpegStartsClean) {
    if (!FfmpegAvailable()) GTEST_SKIP() << "ffmpeg is not installed";
    fs::create_directories(dir_ / "bin");
    // The fake reads its own state with shell built-ins only (a child would
    // change the shell's signal mask while it waits), then runs the real one.
    ScratchDirectory::Write(dir_ / "bin" / "ffmpeg",
                            "#!/bin/sh\nPATH=" + Q(std::getenv("PATH")) +
                                "\n"
                                "if [ \"$1\" != -version ] && [ \"$2\" != -encoders ]; then {\n"
                                "  case \"$*\" in *pipe:0*aac*) echo encode with sound;; *) echo "
                                "other;; esac\n"
                                "  while read -r k v; do case $k in SigBlk:|SigIgn:) echo $k "
                                "$v;; esac; done </proc/$$/status\n"
                                "  [ -e /proc/$$/fd/7 ] && echo inherited fd 7\n"
                                "  [ -p /proc/$$/fd/0 ] && echo stdin a pipe\n"
                                "} >>" +
                                Q((dir_ / "report").string()) + "; fi\nexec ffmpeg \"$@\"\n");
    fs::permissions(dir_ / "bin" / "ffmpeg", fs::perms::owner_all);
    const Ran ran =
        Run(Data() + "--keys '3000:a' --until 2000 --quiet --size 64x48 --video demo.mp4 <" +
                Q((dir_ / "bin" / "ffmpeg").string()),
            "trap '' INT HUP USR1; exec 7</dev/zero; PATH=" + Q((dir_ / "bin").string()) +
                ":\"$PATH\" ");
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_TRUE(fs::exists(dir_ / "demo.mp4"));

    // glibc's posix_spawn leaves its own two internal signals (32 and 33)
    // ignored; the child's C library takes them back at start.
    std::string report = ReadFileText(dir_ / "report");
    report = std::regex_replace(report, std::regex("SigIgn: 0000000(1|0)8?0000000"), "SigIgn: -");
    // One run encodes the frames and the sound.
    EXPECT_EQ(report, "encode with sound\n"
                      "SigBlk: 0000000000000000\n"
                      "SigIgn: -\n"
                      "stdin a pipe\n");
}

// Everything below a folder, by name.
std::vector<fs::path> Listing(const fs::path& folder) {
    std::vector<fs::path> names;
    for (const auto& e : fs::recursive_directory_iterator(folder)) names.push_back(e.path());
    std::sort(names.begin(), names.end());
    return names;
}

// Outputs that would overwrite what the run reads, or each other, that are
// not regular files or that lie in the data folder, are refused before
// anything is written.
TEST_F(CaptureProgram, RefusesOutputsThatAreInputsOrNotFiles) {
    CopyDemoData(dir_ / "data");
    const std::string music = ReadFileText(dir_ / "data" / "tarnwick.002");
    fs::create_symlink(dir_ / "data" / "tarnwick.006", dir_ / "link.png");
    ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0600), 0);
    const std::string data = "--data " + Q((dir_ / "data").string()) + " --until 100 --quiet ";
    struct Case {
        std::string args;
        const char* mentions;
    } cases[] = {
        {"--textscreen " + Q((dir_ / "link.png").string()), "same file as the input"},
        {"--out " + Q((dir_ / "cap").string()) + " --wav " +
             Q((dir_ / "cap" / "presents.tsv").string()),
         "same file as the output"},
        {"--textscreen " + Q((dir_ / "fifo").string()), "not a regular file"},
        // Nothing goes into the data folder, whatever its name: every output,
        // a folder below it, the folder through a link, or the default
        // capture/ when the data folder is the current one.
        {"--wav " + Q((dir_ / "data" / "tarnwick.002").string()), "inside the data folder"},
        {"--wav " + Q((dir_ / "data").string()), "inside the data folder"},
        {"--out " + Q((dir_ / "data").string()), "inside the data folder"},
        {"--out " + Q((dir_ / "data" / "sub" / "deeper").string()), "inside the data folder"},
        {"--out " + Q((dir_ / "datalink" / "cap").string()), "inside the data folder"},
        {"--gallery " + Q((dir_ / "data" / "pictures").string()), "inside the data folder"},
        {"--textscreen " + Q((dir_ / "data" / "end.png").string()), "inside the data folder"},
        {"--video " + Q((dir_ / "data" / "demo.mp4").string()), "inside the data folder"},
        {"--frames 0 --out " + Q((dir_ / "data" / ".").string()), "inside the data folder"},
        {"--data . --until 100 --quiet", "inside the data folder"},
    };
    fs::create_directory_symlink(dir_ / "data", dir_ / "datalink");
    const std::vector<fs::path> before = Listing(dir_ / "data");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const bool inData = c.args.rfind("--data .", 0) == 0;
        const Ran ran =
            inData ? Run(c.args, "cd " + Q((dir_ / "data").string()) + " && ") : Run(data + c.args);
        EXPECT_EQ(ran.status, 2 << 8);
        EXPECT_TRUE(OneLine(ran.err)) << ran.err;
        EXPECT_NE(ran.err.find(c.mentions), std::string::npos) << ran.err;
    }
    EXPECT_EQ(Listing(dir_ / "data"), before);
    EXPECT_EQ(ReadFileText(dir_ / "data" / "tarnwick.002"), music);
    EXPECT_FALSE(fs::exists(dir_ / "cap" / "presents.tsv"));
    EXPECT_EQ(Leftovers(), std::vector<fs::path>{});
}

// A write that fails (here at a file-size limit, as on a full disk) names the
// file, ends with 2 and leaves the earlier file.
TEST_F(CaptureProgram, AFailedWriteNamesTheFile) {
    ScratchDirectory::Write(dir_ / "music.wav", "earlier music");
    const Ran ran =
        Run(Data() + "--keys '3000:a 6000:b' --until 9000 --quiet --out " +
                Q((dir_ / "cap").string()) + " --wav " + Q((dir_ / "music.wav").string()),
            "ulimit -f 200; "); // a few hundred KiB
    EXPECT_EQ(ran.status, 2 << 8) << ran.err;
    EXPECT_TRUE(OneLine(ran.err)) << ran.err;
    EXPECT_NE(ran.err.find((dir_ / "music.wav").string() + ": write failed: File too large"),
              std::string::npos)
        << ran.err;
    EXPECT_EQ(ReadFileText(dir_ / "music.wav"), "earlier music");
    EXPECT_EQ(Leftovers(), std::vector<fs::path>{});
}

// Folders that are gone or closed give a message and 2, never an abort.
TEST_F(CaptureProgram, FileSystemTroubleIsAMessageNotAnAbort) {
    CopyDemoData(dir_ / "data");
    ScratchDirectory::Write(dir_ / "file", "");
    // As root every folder is open; the unreadable one is tried as nobody.
    const std::string asNobody = geteuid() == 0 && fs::exists("/usr/bin/setpriv")
                                     ? "setpriv --reuid=65534 --regid=65534 --clear-groups "
                                     : "";
    fs::permissions(dir_, fs::perms::all);
    struct Case {
        std::string prefix, args; // prefix: shell words that end by exec'ing the capture
        const char* mentions;
    } cases[] = {
        {"mkdir gone && cd gone && rmdir ../gone && exec ", Data() + "--until 100 --quiet",
         "current directory"},
        {"exec ", Data() + "--until 100 --quiet --out " + Q((dir_ / "file" / "cap").string()),
         "cannot create"},
        {"chmod 0 data && exec " + asNobody,
         "--data data --until 100 --quiet --out " + Q((dir_ / "cap").string()),
         "data cannot be read: Permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prefix + c.args);
        if (c.prefix.find("chmod") != std::string::npos && geteuid() == 0 && asNobody.empty())
            continue; // root reads every folder and setpriv is missing
        const Ran ran = Finish(Start(c.prefix + Q(TARNWICK_CAPTURE) + " " + c.args));
        ASSERT_TRUE(WIFEXITED(ran.status)) << ran.status;
        EXPECT_EQ(WEXITSTATUS(ran.status), 2);
        EXPECT_TRUE(OneLine(ran.err)) << ran.err;
        EXPECT_NE(ran.err.find(c.mentions), std::string::npos) << ran.err;
    }
}

} // namespace
