// UTF-8 names to the wide strings Windows' own calls take, and back; for
// the Windows halves of the host files only.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace host {

std::wstring Wide(std::string_view utf8);
std::string Utf8(std::wstring_view wide);
// A UTF-8 name as a path (whatever the process's code page).
inline std::filesystem::path Utf8Path(std::string_view utf8) {
    return std::filesystem::path(Wide(utf8));
}

} // namespace host
