// The notes below the options in tarnwick --help: where the data files are
// looked for and what the keys do differ between the systems
// (help_notes.cpp, help_notes_windows.cpp).
#pragma once

#include <string>
#include <vector>

const std::vector<std::string>& ProgramHelpNotes();
