// The look (lstat) at each of many names beneath one directory. At a
// million files these looks are most of a listing's time, and each waits
// on the file system alone, so that a few threads make them side by side
// where the names are many.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace morval {

struct NameLook {
  bool found = false;  // the name could be looked at (it may be gone since it was listed)
  mode_t mode = 0;
  std::uint64_t size = 0;
  time_t modified = 0;
};

// The looks in the names' order, a link looked at itself.
std::vector<NameLook> looksBeneath(int directory, const std::vector<std::string>& names);

}  // namespace morval
