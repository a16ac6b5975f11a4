// The files of the file area itself, as the host holds them: what a DOS
// board would find there, and what no DOS call can show (long names, names
// that differ only in letter case). A host lists its current directory, the
// area, after taking the area's lock as its file calls do; the in-memory
// files list the current directory of the current drive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos_files.h"

namespace morval {

// The scratch files a host's copy writes in an area begin so; a killed run
// may leave one behind.
inline constexpr char kScratchPrefix[] = ".morval-copy.";

// A file's modification date in the host's local time, as DOS would stamp
// it.
struct FileDate {
  int year = 1980;
  int month = 1;
  int day = 1;
};

struct AreaFile {
  std::string hostName;  // as the host names it, for the operator (UTF-8 on Windows)
  // The name as DOS bytes, which the host matches DOS names against; none
  // when it holds a character DOS has no byte for.
  std::optional<std::string> dosBytes;
  std::uint64_t size = 0;
  FileDate modified{};
};

// The files in byte order of their host names. The order is found on the
// names' first 16 bytes held beside each file's index, so that most
// comparisons read no name at all; each file is then moved into its place
// once, along the cycles of the order, and no second vector is made.
void sortByHostName(std::vector<AreaFile>& files);
// The same order of bare names, for a listing that makes its files in
// order: place i takes the name at order[i].
std::vector<std::size_t> byteOrderOf(const std::vector<std::string>& names);

class AreaListing {
 public:
  virtual ~AreaListing() = default;
  // The regular files of the area (directories, devices and the like left
  // out), by host name in byte order. A lock held by another run that
  // outlasts the wait is access denied, as for a file call.
  virtual DosResult<std::vector<AreaFile>> filesInArea() = 0;
};

}  // namespace morval
