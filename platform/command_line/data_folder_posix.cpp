// The program's own place on Linux: the link the kernel keeps to it.
#include "data_folder.h"

#include <system_error>

std::filesystem::path ProgramFolder() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path{} : program.parent_path();
}
