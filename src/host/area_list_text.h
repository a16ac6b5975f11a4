// The text of a list of areas as the tools that write one leave it: UTF-8
// with or without a byte-order mark, UTF-16 with its mark (PowerShell's
// Out-File, Notepad's "Unicode"), or the host's own older code page (cmd's
// "dir /b > list" writes the console's OEM code page). Each file is judged
// on its own bytes.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace morval {

// Bytes that are neither marked nor UTF-8, as UTF-8: the host's code page.
using LegacyText = std::function<std::string(std::string_view bytes)>;

// The list's text as UTF-8, without its byte-order mark.
std::string areaListAsUtf8(std::string_view bytes, const LegacyText& legacy);

}  // namespace morval
