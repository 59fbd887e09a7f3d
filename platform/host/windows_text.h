// UTF-8 names to the wide strings Windows' own calls take, and back; for
// the Windows halves and the Windows programs' entries only.
#pragma once

#include <string>
#include <string_view>

#include "host_path.h"

namespace host {

std::wstring Wide(std::string_view utf8);
std::string Utf8(std::wstring_view wide);

} // namespace host
