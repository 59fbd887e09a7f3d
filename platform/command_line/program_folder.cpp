// The program's own place, as the system tells it (host_folder.h).
#include "data_folder.h"

#include "host_folder.h"
#include "host_path.h"

std::filesystem::path ProgramFolder() {
    const std::string program = host::ProgramPath();
    if (program.empty()) return {};
    return host::Utf8Path(program).parent_path();
}
