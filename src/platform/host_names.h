// What every host's file layer says in DOS terms about a host directory:
// the DOS name that leads to it from its drive's root.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace morval {

// The DOS name of a directory below a drive's root, from the names of the
// host directories on the way there (as DOS bytes): each one's short form,
// "\" between them, "" for the root itself.
std::string dosDirectoryOf(const std::vector<std::string>& hostNames);

// That directory's path from the root of its drive (0 = A:), as a call
// that opens or looks up a file takes it: "D:\FILEAREA.S_L".
std::string dosPathFromRoot(int drive, std::string_view directory);

}  // namespace morval
