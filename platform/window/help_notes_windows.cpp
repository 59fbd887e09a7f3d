// The help's notes on Windows (help_notes.h): the data folder is the one
// unpacked beside the program; there is no terminal to stop the demo in.
#include "help_notes.h"

const std::vector<std::string>& ProgramHelpNotes() {
    static const std::vector<std::string> notes = {
        "Without --data, the data files are looked for in the current folder, then in the data "
        "folder beside tarnwick.exe, where the zip puts them.",
        "The picture is scaled by the processor into the window's surface, at every size and in "
        "every mode: only the parts of a frame that changed are drawn.",
        "Keys: any key moves to the next part; + and - zoom the wireframes; Alt+Enter or F11 "
        "toggles fullscreen; F12 saves a screenshot (in the Tarnwick folder of the Pictures "
        "folder, or the --screenshots folder); Ctrl+C ends the demo.",
    };
    return notes;
}
