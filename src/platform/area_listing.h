// The files of the file area itself, as the host holds them: what a DOS
// board would find there, and what no DOS call can show (long names, names
// that differ only in letter case). A host lists its current directory, the
// area, after taking the area's lock as its file calls do; the in-memory
// files list the current directory of the current drive.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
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

// The files in byte order of their host names. The names are sorted as
// indices, and each file is then moved into its place once, along the
// cycles of the order: an area of a million files would otherwise move
// its files' names some twenty times each, and no second vector is made.
inline void sortByHostName(std::vector<AreaFile>& files) {
  std::vector<std::size_t> order(files.size());  // place i takes the file at order[i]
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return files[a].hostName < files[b].hostName; });
  for (std::size_t start = 0; start < files.size(); ++start) {
    if (order[start] == start) continue;
    AreaFile held = std::move(files[start]);
    std::size_t at = start;
    while (order[at] != start) {
      std::size_t from = order[at];
      files[at] = std::move(files[from]);
      order[at] = at;
      at = from;
    }
    files[at] = std::move(held);
    order[at] = at;
  }
}

class AreaListing {
 public:
  virtual ~AreaListing() = default;
  // The regular files of the area (directories, devices and the like left
  // out), by host name in byte order. A lock held by another run that
  // outlasts the wait is access denied, as for a file call.
  virtual DosResult<std::vector<AreaFile>> filesInArea() = 0;
};

}  // namespace morval
