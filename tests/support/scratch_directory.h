// A scratch directory: made empty under the system's temporary folder and
// removed with everything in it when the object goes. Entered (made the
// working directory, and left again at the end) unless asked otherwise.
// Needs nothing but the standard library and the host's folders
// (host_folder.h), so the fuzz targets use it too.
#pragma once

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "host_folder.h"

class ScratchDirectory {
  public:
    enum class Enter { Yes, No };

    explicit ScratchDirectory(Enter enter = Enter::Yes) {
        const std::string prefix =
            (std::filesystem::temp_directory_path() / "tarnwick-test-").string();
        const std::string made = host::MakeUniqueFolder(prefix);
        if (made.empty())
            throw std::system_error(errno, std::generic_category(), "cannot make " + prefix);
        path_ = made;
        if (enter == Enter::Yes) {
            old_ = std::filesystem::current_path();
            std::filesystem::current_path(path_);
        }
    }
    ~ScratchDirectory() {
        std::error_code ignored;
        if (!old_.empty()) std::filesystem::current_path(old_, ignored);
        // A test may have taken permissions away; give them back so that all goes.
        namespace fs = std::filesystem;
        for (auto it = fs::recursive_directory_iterator(path_, ignored);
             it != fs::recursive_directory_iterator(); it.increment(ignored)) {
            if (!it->is_symlink(ignored))
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
        fs::remove_all(path_, ignored);
    }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    // A name inside the directory.
    std::filesystem::path operator/(const std::filesystem::path& name) const {
        return path_ / name;
    }

    // Writes a file (a relative name is taken from the working directory).
    static void Write(const std::filesystem::path& name, std::string_view bytes) {
        std::ofstream(name, std::ios::binary).write(bytes.data(), std::ssize(bytes));
    }
    static void Write(const std::filesystem::path& name, const std::vector<uint8_t>& bytes) {
        Write(name, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }

  private:
    std::filesystem::path old_;
    std::filesystem::path path_;
};
