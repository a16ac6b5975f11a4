#include "platform/host_names.h"

#include "platform/dos_names.h"

namespace morval {

std::string dosDirectoryOf(const std::vector<std::string>& hostNames) {
  std::string directory;
  for (const std::string& name : hostNames) {
    if (!directory.empty()) directory += '\\';
    directory += shortDosName(name);
  }
  return directory;
}

std::string dosPathFromRoot(int drive, std::string_view directory) {
  std::string path{static_cast<char>('A' + drive), ':', '\\'};
  path += directory;
  return path;
}

}  // namespace morval
