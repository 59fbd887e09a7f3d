// The demo run by tarnwick-capture on a copy of the data files with one of
// them damaged or missing: each damage ends the run with its own exit code
// and message, or lets the demo run to its end, in silence where the sound
// files are hit.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <iterator>
#include <regex>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "test_support.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// Bytes that look like nothing, the same on every run.
Bytes NoiseBytes(std::size_t n, uint32_t seed) {
    Bytes b(n);
    for (uint8_t& x : b) {
        seed = seed * 1664525u + 1013904223u;
        x = static_cast<uint8_t>(seed >> 24);
    }
    return b;
}

// ---- Damages: each rewrites the file at path, given its intact bytes. ----

using Damage = std::function<void(const fs::path& path, const Bytes& intact)>;

Damage Missing() {
    return [](const fs::path& path, const Bytes&) { fs::remove(path); };
}
Damage Directory() {
    return [](const fs::path& path, const Bytes&) {
        fs::remove(path);
        fs::create_directory(path);
    };
}
// A FIFO without a writer: an open that waited for one would never return.
Damage Fifo() {
    return [](const fs::path& path, const Bytes&) {
        fs::remove(path);
        ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
    };
}
Damage Unreadable() {
    return [](const fs::path& path, const Bytes&) { fs::permissions(path, fs::perms::none); };
}
Damage CutTo(std::size_t n) {
    return [n](const fs::path& path, const Bytes& intact) {
        ASSERT_LT(n, intact.size());
        ScratchDirectory::Write(
            path, Bytes(intact.begin(), intact.begin() + static_cast<std::ptrdiff_t>(n)));
    };
}
Damage CutShortBy(std::size_t n) {
    return [n](const fs::path& path, const Bytes& intact) {
        ASSERT_LT(n, intact.size());
        ScratchDirectory::Write(
            path, Bytes(intact.begin(), intact.end() - static_cast<std::ptrdiff_t>(n)));
    };
}
// Cut near the middle; for a picture, where the byte that stands in for the
// palette marker is not 12.
Damage CutNearHalf() {
    return [](const fs::path& path, const Bytes& intact) {
        std::size_t n = intact.size() / 2;
        while (n >= 769 && intact[n - 769] == 12) ++n;
        ScratchDirectory::Write(
            path, Bytes(intact.begin(), intact.begin() + static_cast<std::ptrdiff_t>(n)));
    };
}
Damage PaddedTo(std::size_t n) {
    return [n](const fs::path& path, const Bytes& intact) {
        Bytes b = intact;
        b.resize(n, 0);
        ScratchDirectory::Write(path, b);
    };
}
// Noise, with the byte where a picture's palette marker would be set.
Damage Noise(std::size_t n, int marker = -1) {
    return [n, marker](const fs::path& path, const Bytes&) {
        Bytes b = NoiseBytes(n, 20240611u);
        if (marker >= 0) b[n - 769] = static_cast<uint8_t>(marker);
        ScratchDirectory::Write(path, b);
    };
}
Damage Text(std::string text) {
    return [text](const fs::path& path, const Bytes&) {
        ScratchDirectory::Write(path, Bytes(text.begin(), text.end()));
    };
}
// The picture's palette block with its marker changed.
Damage PaletteMarker(uint8_t marker) {
    return [marker](const fs::path& path, const Bytes& intact) {
        Bytes b = intact;
        b[b.size() - 769] = marker;
        ScratchDirectory::Write(path, b);
    };
}
// The picture's header and palette around other coded pixels.
Damage CodedPixels(Bytes coded) {
    return [coded](const fs::path& path, const Bytes& intact) {
        Bytes b(intact.begin(), intact.begin() + 128);
        b.insert(b.end(), coded.begin(), coded.end());
        b.insert(b.end(), intact.end() - 769, intact.end());
        ScratchDirectory::Write(path, b);
    };
}
// Runs of 63 up to pixel 63945, then one more run of 63 that passes pixel 63999.
Bytes RunsPastTheLastPixel() {
    Bytes coded;
    for (int pixel = 0; pixel < 63945; pixel += 63)
        coded.insert(coded.end(), {255, static_cast<uint8_t>(pixel / 63)});
    coded.insert(coded.end(), {255, 7});
    return coded;
}
// The driver file's entry table pointing past the end of its image.
Damage EntriesPastTheEnd() {
    return [](const fs::path& path, const Bytes& intact) {
        Bytes b = intact;
        const uint16_t entries[7] = {0xFFFF, 0xFFF6, 0x9C40, 0x9C36, 0x8000, 0x0400, 0xFFF4};
        for (int k = 0; k < 7; ++k) {
            b[2 * k] = static_cast<uint8_t>(entries[k]);
            b[2 * k + 1] = static_cast<uint8_t>(entries[k] >> 8);
        }
        ScratchDirectory::Write(path, b);
    };
}

// ---- The table ----

enum class Music { Silent, Plays, Ended }; // Ended: the run ends before any music is heard

struct Case {
    std::string name;
    std::string file;
    Damage damage;
    int exitCode;
    // The exact message on standard error: "@" stands for the location of the
    // failing call (XXXX:XXXX), "{marker}" for the byte 769 before the end
    // of the damaged file, "~" for the rest of a line.
    std::string message;
    Music music = Music::Ended;
    // Permissions mean nothing to root: run as nobody when the test is root.
    bool unprivileged = false;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// The demo's own line, then the line that names the file and what was
// wrong with it ("{data}": the data folder).
std::string RuntimeError(int number, const std::string& file, const std::string& why) {
    char text[40];
    std::snprintf(text, sizeof text, "Runtime error %03d at @.\n", number);
    return text + file + ": " + why + "\n";
}
const char* const NotAFile = "not a file (a folder, a device or a pipe)";

// The driver's note on a module it would not play ("~": its reason).
std::string Refused() {
    return "tarnwick-capture: tarnwick.002: not a playable module: ~\n";
}

// The driver's note on a module it could not read: the demo ran silent.
std::string Unread(const std::string& why) {
    return "tarnwick-capture: tarnwick.002: " + why + ": the demo ran without music\n";
}

std::string WrongMarker(const std::string& file, const std::string& marker) {
    return "tarnwick: " + file + ": palette marker is " + marker + " where 12 is expected\n";
}

std::vector<Case> Cases() {
    std::vector<Case> cases;
    for (const std::string file : {"tarnwick.006", "tarnwick.005", "tarnwick.004"}) {
        const std::string id = "Picture" + file.substr(9);
        // Missing: the folder still holds the others; the demo ends when it
        // comes to the picture.
        cases.push_back(
            {id + "Missing", file, Missing(), 2, RuntimeError(2, file, "not found in {data}")});
        cases.push_back({id + "Directory", file, Directory(), 5, RuntimeError(5, file, NotAFile)});
        cases.push_back({id + "Fifo", file, Fifo(), 5, RuntimeError(5, file, NotAFile)});
        cases.push_back({id + "Unreadable", file, Unreadable(), 5,
                         RuntimeError(5, file, "access denied"), Music::Ended, true});
        // Shorter than the palette block: the position 769 bytes before the end
        // lies before the start of the file, where the marker's read finds nothing.
        cases.push_back({id + "Empty", file, CutTo(0), 100, RuntimeError(100, file, "empty")});
        cases.push_back(
            {id + "CutTo1", file, CutTo(1), 100, RuntimeError(100, file, "too short (1 byte)")});
        cases.push_back({id + "CutTo768", file, CutTo(768), 100,
                         RuntimeError(100, file, "too short (768 bytes)")});
        // 769 bytes: the marker is the header's first byte, 10 in every PCX file.
        cases.push_back({id + "CutTo769", file, CutTo(769), 1, WrongMarker(file, "10")});
        cases.push_back(
            {id + "CutNearHalf", file, CutNearHalf(), 1, WrongMarker(file, "{marker}")});
        cases.push_back({id + "Noise", file, Noise(5000, 0xEE), 1, WrongMarker(file, "238")});
        cases.push_back({id + "MarkerEleven", file, PaletteMarker(11), 1, WrongMarker(file, "11")});
    }
    // Pictures that show garbled or in part: the demo goes on to its end.
    cases.push_back(
        {"Picture006NoiseWithMarker", "tarnwick.006", Noise(5000, 12), 0, "", Music::Plays});
    cases.push_back({"Picture006RunsPastTheLastPixel", "tarnwick.006",
                     CodedPixels(RunsPastTheLastPixel()), 0, "", Music::Plays});
    cases.push_back({"Picture006CodedDataEndsEarly", "tarnwick.006",
                     CodedPixels({255, 3, 194, 9, 40}), 0, "", Music::Plays});
    cases.push_back({"Picture004LongerThanItsPixels", "tarnwick.004",
                     CodedPixels(NoiseBytes(70000, 4)), 0, "", Music::Plays});

    // The driver file: missing, a directory or a table cut short end the
    // program; anything after a whole table loads and gives a silent demo.
    const std::string driver = "tarnwick.001";
    cases.push_back(
        {"DriverMissing", driver, Missing(), 2, RuntimeError(2, driver, "not found in {data}")});
    cases.push_back({"DriverDirectory", driver, Directory(), 5, RuntimeError(5, driver, NotAFile)});
    cases.push_back({"DriverFifo", driver, Fifo(), 5, RuntimeError(5, driver, NotAFile)});
    cases.push_back({"DriverUnreadable", driver, Unreadable(), 5,
                     RuntimeError(5, driver, "access denied"), Music::Ended, true});
    cases.push_back({"DriverEmpty", driver, CutTo(0), 100, RuntimeError(100, driver, "empty")});
    cases.push_back(
        {"DriverCutTo1", driver, CutTo(1), 100, RuntimeError(100, driver, "too short (1 byte)")});
    cases.push_back({"DriverCutTo13", driver, CutTo(13), 100,
                     RuntimeError(100, driver, "too short (13 bytes)")});
    cases.push_back({"DriverText", driver, Text("not a driver\n"), 100,
                     RuntimeError(100, driver, "too short (13 bytes)")});
    cases.push_back({"DriverTableOnly", driver, CutTo(14), 0, "", Music::Silent});
    cases.push_back({"DriverCutTo100", driver, CutTo(100), 0, "", Music::Silent});
    cases.push_back({"DriverCutHalf", driver, CutNearHalf(), 0, "", Music::Silent});
    cases.push_back({"DriverCutByOneByte", driver, CutShortBy(1), 0, "", Music::Silent});
    cases.push_back({"DriverPaddedPastItsBlock", driver, PaddedTo(50000), 0, "", Music::Silent});
    cases.push_back({"DriverNoise", driver, Noise(3000), 0, "", Music::Silent});
    cases.push_back({"DriverEntriesPastTheEnd", driver, EntriesPastTheEnd(), 0, "", Music::Silent});

    // The music module: the driver cannot load it and the demo runs on silent;
    // a module cut in its sample data (at the end of the file) still loads and
    // plays what is there.
    const std::string module = "tarnwick.002";
    cases.push_back({"ModuleMissing", module, Missing(), 0, Unread("not found"), Music::Silent});
    cases.push_back(
        {"ModuleDirectory", module, Directory(), 0, Unread("not a readable file"), Music::Silent});
    cases.push_back(
        {"ModuleFifo", module, Fifo(), 0, Unread("not a readable file"), Music::Silent});
    cases.push_back({"ModuleUnreadable", module, Unreadable(), 0, Unread("not a readable file"),
                     Music::Silent, true});
    cases.push_back({"ModuleEmpty", module, CutTo(0), 0, Refused(), Music::Silent});
    cases.push_back({"ModuleCutTo100", module, CutTo(100), 0, Refused(), Music::Silent});
    cases.push_back({"ModuleCutInPatterns", module, CutTo(1500), 0, Refused(), Music::Silent});
    cases.push_back({"ModuleNoise", module, Noise(3000), 0, Refused(), Music::Silent});
    cases.push_back(
        {"ModuleText", module, Text("This is not a module.\n"), 0, Refused(), Music::Silent});
    cases.push_back({"ModuleCutInSamples", module, CutShortBy(1000), 0, "", Music::Plays});
    return cases;
}

// ---- Running the demo ----

struct Outcome {
    int exitCode = -1;
    std::string message;
    bool heard = false; // any sample of the music file is not zero
};

// A scratch folder with a copy of the data files in data/; removed with the
// object, whatever permissions a case took away.
class ScratchData {
  public:
    ScratchData() { CopyDemoData(data()); }

    fs::path root() const { return scratch_.Path(); }
    fs::path data() const { return scratch_ / "data"; }

  private:
    ScratchDirectory scratch_{ScratchDirectory::Enter::No};
};

bool MusicHeard(const fs::path& wav) {
    const Bytes b = ReadFileBytes(wav);
    const std::string_view all(reinterpret_cast<const char*>(b.data()), b.size());
    const auto data = all.find("data");
    if (data == std::string_view::npos) return false;
    return all.find_first_not_of('\0', data + 8) != std::string_view::npos;
}

// A viewer who presses a key every 200 ms: every part of the demo is shown,
// and the run is short.
std::string QuickKeys() {
    std::string keys;
    for (int t = 200; t <= 30000; t += 200) keys += std::to_string(t) + ":a ";
    return keys;
}

constexpr uid_t Nobody = 65534;

// Hands the scratch folder to nobody, for a run as nobody.
void GiveToNobody(const ScratchData& scratch) {
    ASSERT_EQ(::lchown(scratch.root().c_str(), Nobody, Nobody), 0);
    for (const auto& entry : fs::recursive_directory_iterator(scratch.root()))
        ASSERT_EQ(::lchown(entry.path().c_str(), Nobody, Nobody), 0) << entry.path();
}

Outcome RunDemo(const ScratchData& scratch, bool asNobody = false) {
    static const std::string keys = QuickKeys();
    const fs::path err = scratch.root() / "stderr.txt", wav = scratch.root() / "music.wav";
    const std::string data = scratch.data().string(), out = (scratch.root() / "out").string(),
                      wavName = wav.string();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int null = ::open("/dev/null", O_RDWR);
        if (fd < 0 || null < 0) ::_exit(126);
        if (asNobody &&
            (::setgroups(0, nullptr) != 0 || ::setgid(Nobody) != 0 || ::setuid(Nobody) != 0))
            ::_exit(126);
        ::dup2(fd, 2);
        ::dup2(null, 1);
        ::dup2(null, 0);
        // A run that hangs ends on the alarm (it outlives the exec) and fails
        // the case instead of holding up the suite.
        ::alarm(120);
        ::execl(TARNWICK_CAPTURE, TARNWICK_CAPTURE, "--data", data.c_str(), "--out", out.c_str(),
                "--quiet", "--wav", wavName.c_str(), "--keys", keys.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    Outcome o;
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return o;
    o.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    const Bytes text = ReadFileBytes(err);
    o.message.assign(text.begin(), text.end());
    o.heard = fs::exists(wav) && MusicHeard(wav);
    return o;
}

// The message with "@" as the place of a location matches this pattern.
std::regex MessagePattern(const std::string& message) {
    std::string pattern;
    for (char c : message) {
        if (c == '@')
            pattern += "[0-9A-F]{4}:[0-9A-F]{4}";
        else if (c == '~')
            pattern += "[^\n]+";
        else if (std::isalnum(static_cast<unsigned char>(c)) || c == ' ' || c == ':')
            pattern += c;
        else
            pattern += std::string("\\") + c;
    }
    return std::regex(pattern);
}

std::string Escaped(const std::string& s) {
    std::string out;
    for (char c : s) out += c == '\n' ? std::string("\\n") : std::string(1, c);
    return out;
}

class BadInput : public testing::TestWithParam<Case> {};

TEST_P(BadInput, EndsAsTheTableSays) {
    const Case& c = GetParam();
    ScratchData scratch;
    const bool asNobody = c.unprivileged && ::geteuid() == 0;
    const fs::path file = scratch.data() / c.file;
    const Bytes intact = ReadFileBytes(file);
    ASSERT_GT(intact.size(), 769u) << "the data files are built with the demo";
    c.damage(file, intact);

    std::string message = c.message;
    if (const auto at = message.find("{data}"); at != std::string::npos)
        message.replace(at, 6, scratch.data().string());
    if (const auto at = message.find("{marker}"); at != std::string::npos) {
        const Bytes damaged = ReadFileBytes(file);
        ASSERT_GE(damaged.size(), 769u);
        message.replace(at, 8, std::to_string(damaged[damaged.size() - 769]));
    }

    if (asNobody) GiveToNobody(scratch);
    const Outcome o = RunDemo(scratch, asNobody);
    if (asNobody && o.exitCode == 127) GTEST_SKIP() << "nobody may not run " TARNWICK_CAPTURE;
    EXPECT_EQ(o.exitCode, c.exitCode) << Escaped(o.message);
    EXPECT_TRUE(std::regex_match(o.message, MessagePattern(message)))
        << "stderr: \"" << Escaped(o.message) << "\", expected \"" << Escaped(message) << "\"";
    if (c.music == Music::Silent) {
        EXPECT_FALSE(o.heard) << "the music played";
    } else if (c.music == Music::Plays) {
        EXPECT_TRUE(o.heard) << "no music was heard";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, BadInput, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// The intact files: the demo plays its music to the end; what the table says
// of the damaged ones is said against this.
TEST(IntactData, PlaysToTheEndWithMusic) {
    ScratchData scratch;
    const Outcome o = RunDemo(scratch);
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_EQ(o.message, "");
    EXPECT_TRUE(o.heard);
}

// A run-time error names the call that failed: the same call in each picture
// gives the same location, another call another one.
TEST(RuntimeErrorLocation, NamesTheFailingCall) {
    std::map<std::string, std::string> where;
    const std::regex report("Runtime error \\d{3} at ([0-9A-F]{4}:[0-9A-F]{4})\\.\n[^\n]+\n");
    for (const std::string file : {"tarnwick.006", "tarnwick.004"}) {
        for (const auto& [kind, damage] : std::vector<std::pair<std::string, Damage>>{
                 {"open", Directory()}, {"seek", CutTo(1)}}) {
            ScratchData scratch;
            const fs::path path = scratch.data() / file;
            damage(path, ReadFileBytes(path));
            const Outcome o = RunDemo(scratch);
            std::smatch m;
            ASSERT_TRUE(std::regex_match(o.message, m, report)) << Escaped(o.message);
            if (where.count(kind))
                EXPECT_EQ(where[kind], m[1].str()) << kind << " in " << file;
            else
                where[kind] = m[1].str();
        }
    }
    EXPECT_NE(where["open"], where["seek"]);
}

} // namespace
