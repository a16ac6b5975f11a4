// The full path that a file name typed in a program stands for, as the
// file layer prepares it before any DOS call: the drive, the directory,
// upper case, "." and ".." resolved, 8.3 parts.
#pragma once

#include <string>
#include <string_view>

#include "services/text.h"

namespace morval {

// The full path of a name, at most 129 characters. Raises 64 for a
// malformed name and 68 when the drive's current directory cannot be read.
text preparePath(const text& name);
// The same path outside text storage, for the file's own block.
std::string preparedPath(std::string_view name);

// Whether a name stands for a device ("KYBD:", "SCRN:", "CONS:", "COM1:",
// "LPT1:", "PIPE:" and the like, in any case) rather than a file.
bool namesDevice(std::string_view name);

}  // namespace morval
