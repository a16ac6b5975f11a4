// Writing a whole buffer to a Windows handle: a write that takes only part
// of the bytes goes on where it stopped.
#pragma once

#include <windows.h>

#include <string_view>

namespace morval {

// Writes all the bytes unless the handle refuses or takes nothing; the
// bytes written before that stay written. True when all went out.
bool writeAll(HANDLE handle, std::string_view bytes);

}  // namespace morval
