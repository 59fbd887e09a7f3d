// The program's own place, as the system tells it (host_folder.h).
#include "data_folder.h"

#include "host_folder.h"

std::filesystem::path ProgramFolder() {
    const std::string program = host::ProgramPath();
    if (program.empty()) return {};
    return std::filesystem::path(std::u8string(program.begin(), program.end())).parent_path();
}
