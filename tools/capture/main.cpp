/*
 * Reads the command line, prints help, version or an error, finds the data folder, runs the
 * capture with it, and then lets a signal caught during the run outrank the capture's own exit
 * code.
 */
#include <iostream>

#include "capture.h"
#include "capture_signals.h"
#include "data_folder.h"
#include "host_path.h"

int main(int argc, char** argv) {
    const CommandLine line = ReadCommandLine({argv + 1, argv + argc});
    switch (line.outcome) {
    case CommandLine::Help:
    case CommandLine::Version:
        std::cout << line.text;
        // Help and version succeed only if standard output could be flushed.
        return std::cout.flush() ? 0 : 1;
    case CommandLine::Error:
        std::cerr << "tarnwick-capture: " << line.text << " (see --help)\n";
        return 2;
    case CommandLine::Run:
        break;
    }
    // The data folder as tarnwick finds it: given, or searched.
    CaptureOptions options = line.options;
    const DataSearch data = LocateDataFolder(host::Utf8Path(options.dataDir));
    if (!data.found) {
        std::cerr << "tarnwick-capture: " << data.message << "\n";
        return 2;
    }
    options.dataDir = host::Utf8Name(*data.found);
    const int code = RunCapture(options);
    // A pending signal replaces the returned code.
    if (const int sig = PendingSignal()) DieBySignal(sig);
    return code;
}
