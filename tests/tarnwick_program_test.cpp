// The tarnwick program as a user starts it: a bad option refused before
// anything opens, and the places it looked in when no data folder is found.

#include <gtest/gtest.h>

#include <filesystem>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "build_commit.h"
#include "scratch_directory.h"

namespace fs = std::filesystem;

namespace {

struct Ran {
    int code = -1;
    std::string out, err;
    bool terminalUntouched = false;
};

std::string ReadAll(int fd) {
    std::string s;
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) s.append(buffer, n);
    return s;
}

// Runs tarnwick with a pseudo-terminal as its input and no display.
Ran RunTarnwick(const std::vector<std::string>& args) {
    Ran r;
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return r;
    termios before{};
    tcgetattr(slave, &before);
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) return r;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(slave, 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        std::vector<char*> argv{const_cast<char*>(TARNWICK_PROGRAM)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(TARNWICK_PROGRAM, argv.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    r.out = ReadAll(out[0]);
    r.err = ReadAll(err[0]);
    close(out[0]);
    close(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    termios after{};
    tcgetattr(slave, &after);
    r.terminalUntouched = after.c_lflag == before.c_lflag && after.c_iflag == before.c_iflag;
    close(slave);
    close(master);
    return r;
}

TEST(TarnwickProgram, RefusesABadOptionBeforeItStarts) {
    ScratchDirectory scratch; // no data files here
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--window-scale", "0"}, {"--sound", "x"}, {"--frobnicate"}}) {
        const Ran r = RunTarnwick(args);
        EXPECT_EQ(r.code, 2) << r.err;
        // No console text: the demo never started; one line on stderr.
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
        EXPECT_TRUE(r.terminalUntouched);
    }
    // A data folder given that lacks the files is named with the first it lacks.
    const Ran empty = RunTarnwick({"--data", scratch.Path().string()});
    EXPECT_EQ(empty.code, 2);
    EXPECT_EQ(empty.out, "");
    EXPECT_EQ(empty.err, "tarnwick: the data folder " + scratch.Path().string() +
                             " lacks tarnwick.001 (it holds none of the five)\n");
    const Ran version = RunTarnwick({"--version"});
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.out, "tarnwick " TARNWICK_VERSION " (" TARNWICK_BUILT_FROM ")\n");
}

TEST(TarnwickProgram, SaysWhereItLookedWhenNoDataFolderIsFound) {
    ScratchDirectory scratch;
    // A copy of the program, away from the build tree's data folder.
    fs::copy_file(TARNWICK_PROGRAM, scratch.Path() / "tarnwick");
    const std::string program = (scratch.Path() / "tarnwick").string();
    int err[2];
    ASSERT_EQ(pipe(err), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(err[1], 2);
        execl(program.c_str(), program.c_str(), nullptr);
        _exit(127);
    }
    close(err[1]);
    const std::string message = ReadAll(err[0]);
    close(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (fs::exists(TARNWICK_INSTALLED_DATA_DIR "/tarnwick.001"))
        GTEST_SKIP() << "an installed copy of the data is on this machine";
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_NE(message.find(scratch.Path().string()), std::string::npos) << message;
    EXPECT_NE(message.find(TARNWICK_INSTALLED_DATA_DIR), std::string::npos) << message;
    EXPECT_NE(message.find("--data"), std::string::npos) << message;
}

} // namespace
