// Paths and the UTF-8 names the programs pass around, on both systems.
// std::filesystem reads a narrow string in the C runtime's code page on
// Windows, not as UTF-8: every path made from a name, and every name taken
// from a path, goes through these two.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace host {

inline std::filesystem::path Utf8Path(std::string_view utf8) {
    return std::filesystem::path(
        std::u8string_view(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

inline std::string Utf8Name(const std::filesystem::path& path) {
    const std::u8string name = path.u8string();
    return std::string(name.begin(), name.end());
}

} // namespace host
