// The help's notes on Linux and other POSIX systems (help_notes.h).
#include "help_notes.h"

// Returns the same vector on every call; each string is one note, which ParseProgramOptions hands
// to OptionHelp to print after the options in --help.
const std::vector<std::string>& ProgramHelpNotes() {
    // A function-local static is built once, on the first call, and lives until the program ends,
    // so the returned reference stays valid.
    static const std::vector<std::string> notes = {
        "Without --data, the data files are looked for in the current directory, then in the "
        "installed data folder, then in that folder found from the program's own place, then "
        "in data/ beside the program.",
        "The picture is scaled by the processor into the window's surface, at every size and in "
        "every mode: only the parts of a frame that changed are drawn.",
        "Keys: any key moves to the next part; + and - zoom the wireframes; Alt+Enter or F11 "
        "toggles fullscreen; F12 saves a screenshot (in the Tarnwick folder of the pictures "
        "folder, or the --screenshots folder); Ctrl+C ends the demo; Ctrl+Z in the terminal "
        "stops it as a job.",
    };
    return notes;
}
