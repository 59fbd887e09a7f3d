#include "capture.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <unistd.h>

#include "png_writer.h"
#include "sequencer.h"

namespace fs = std::filesystem;

namespace {

bool ParseNumber(const std::string& text, int64_t& value) {
    if (text.empty() || text.size() > 12) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    value = std::stoll(text);
    return true;
}

// Changes the working directory for the life of the object.
class WorkingDirectory {
public:
    explicit WorkingDirectory(const fs::path& dir) : old_(fs::current_path()) {
        fs::current_path(dir);
    }
    ~WorkingDirectory() {
        std::error_code ignored;
        fs::current_path(old_, ignored);
    }
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

private:
    fs::path old_;
};

} // namespace

bool ParseFrameList(const std::string& text, std::set<int>& frames) {
    std::istringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        const auto dash = item.find('-');
        int64_t first = 0, last = 0;
        if (dash == std::string::npos) {
            if (!ParseNumber(item, first)) return false;
            last = first;
        } else if (!ParseNumber(item.substr(0, dash), first) ||
                   !ParseNumber(item.substr(dash + 1), last) || last < first ||
                   last - first > 10'000'000) {
            return false;
        }
        if (last > INT32_MAX) return false;
        for (int64_t i = first; i <= last; ++i) frames.insert(static_cast<int>(i));
    }
    return !text.empty() && text.back() != ',';
}

std::optional<CaptureOptions> ParseCaptureArguments(const std::vector<std::string>& args,
                                                    std::string& error) {
    CaptureOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const auto value = [&]() -> const std::string* {
            if (i + 1 >= args.size()) {
                error = arg + " needs a value";
                return nullptr;
            }
            return &args[++i];
        };
        if (arg == "--data") {
            const std::string* v = value();
            if (!v) return std::nullopt;
            options.dataDir = *v;
        } else if (arg == "--out") {
            const std::string* v = value();
            if (!v) return std::nullopt;
            options.outDir = *v;
        } else if (arg == "--keys") {
            const std::string* v = value();
            if (!v) return std::nullopt;
            options.keys = *v;
        } else if (arg == "--frames") {
            const std::string* v = value();
            if (!v) return std::nullopt;
            if (*v == "all") {
                options.allFrames = true;
            } else if (!ParseFrameList(*v, options.frames)) {
                error = "malformed frame list \"" + *v + "\" (expected e.g. 0,5,100-460 or all)";
                return std::nullopt;
            }
        } else if (arg == "--until") {
            const std::string* v = value();
            if (!v) return std::nullopt;
            if (!ParseNumber(*v, options.untilMs)) {
                error = "malformed time \"" + *v + "\" for --until";
                return std::nullopt;
            }
        } else {
            error = "unknown option \"" + arg + "\"";
            return std::nullopt;
        }
    }
    std::string keyError;
    if (!ParseKeySchedule(options.keys, keyError)) {
        error = "--keys: " + keyError;
        return std::nullopt;
    }
    std::error_code ec;
    if (!fs::is_directory(options.dataDir, ec)) {
        error = "data directory \"" + options.dataDir + "\" does not exist";
        return std::nullopt;
    }
    return options;
}

int RunCapture(const CaptureOptions& options) {
    std::string keyError;
    HeadlessOptions run;
    run.keys = *ParseKeySchedule(options.keys, keyError);
    run.untilMs = options.untilMs;

    const fs::path out = fs::absolute(options.outDir);
    std::error_code ec;
    fs::create_directories(out, ec);
    if (ec) {
        std::cerr << "tarnwick-capture: cannot create " << out << ": " << ec.message() << "\n";
        return 2;
    }

    std::ofstream presents(out / "presents.tsv");
    presents << "index\ttime_ms\tkind\tscreen_crc32\tpalette_crc32\n";
    bool writeFailed = false;
    run.onPresent = [&](const PresentRecord& r) {
        char line[96];
        std::snprintf(line, sizeof line, "%d\t%lld\t%s\t%08x\t%08x\n", r.index,
                      static_cast<long long>(r.timeMs), PresentKindName(r.kind), r.screenCrc,
                      r.paletteCrc);
        presents << line;
        if (options.allFrames || options.frames.count(r.index)) {
            char name[32];
            std::snprintf(name, sizeof name, "frame-%06d.png", r.index);
            if (!WriteScreenPng(out / name)) writeFailed = true;
        }
    };

    HeadlessResult result;
    {
        WorkingDirectory in(options.dataDir);
        result = RunHeadless([] { RunDemo(); }, std::move(run));
    }

    std::ofstream(out / "textscreen.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(result.textScreen), TextScreenBytes);
    std::ofstream(out / "console.txt", std::ios::binary) << result.console;
    presents.close();
    if (writeFailed || !presents) {
        std::cerr << "tarnwick-capture: could not write all files in " << out << "\n";
        return 2;
    }
    std::cerr << result.message;
    return result.exitCode;
}
