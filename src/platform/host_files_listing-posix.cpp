// The POSIX file layer's listing of the area's own files, and its answer
// to whether a copy over a file would be refused, asked without copying.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>

#include "platform/host_errors-posix.h"
#include "platform/host_files-posix.h"
#include "platform/host_files_parts-posix.h"
#include "platform/name_looks-posix.h"

namespace morval {

using namespace posix_files;

namespace {

FileDate localDateOf(time_t when) {
  struct tm local {};
  if (::localtime_r(&when, &local) == nullptr) return {};
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

// What a link in the area leads to, walked as a call that opens it walks it;
// not found when it leads nowhere or the link rule keeps the run from its file.
NameLook linkedFileLook(const char* name) {
  HeldPath held = holdPath(name, true);
  struct stat info;
  if (held.error() != 0 ||
      ::fstatat(held.directory(), held.name().c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
      held.linkRefusedFor(info.st_uid))
    return {};
  return {true, info.st_mode, static_cast<std::uint64_t>(info.st_size), info.st_mtime};
}

}  // namespace

DosResult<std::vector<AreaFile>> HostFiles::filesInArea() {
  // The listing is no DOS call: a refusal is told by its error code alone.
  if (auto refused = refusedByAreaLock("./.", false)) return {{}, fail(refused->error)};
  DIR* listing = ::opendir(".");
  if (listing == nullptr) return {{}, statusOfHostError(errno)};
  // What the listing says is a directory, a device or the like needs no look.
  std::vector<std::string> names;
  while (dirent* item = ::readdir(listing))
    if (item->d_type == DT_REG || item->d_type == DT_LNK || item->d_type == DT_UNKNOWN)
      names.emplace_back(item->d_name);
  std::vector<NameLook> looks = looksBeneath(::dirfd(listing), names);
  ::closedir(listing);
  std::vector<AreaFile> files;
  files.reserve(names.size());
  for (std::size_t i : byteOrderOf(names)) {
    NameLook look = looks[i];
    if (look.found && S_ISLNK(look.mode)) look = linkedFileLook(names[i].c_str());
    if (!look.found || !S_ISREG(look.mode)) continue;
    // The host matches DOS names against its names' bytes as they are.
    files.push_back({names[i], std::move(names[i]), look.size, localDateOf(look.modified)});
  }
  return {std::move(files), {}};
}

DosStatus HostFiles::unchangedSinceRead(const std::string& path) {
  HostName name = resolve(path, true);
  if (!name.status.ok()) return {};
  // The name looked at as the open did, following a link.
  std::optional<FileLook> now = lookBeneath(hold(name.path, true));
  if (now &&
      holdsBytesAfterEndMark({static_cast<dev_t>(now->volume), static_cast<ino_t>(now->file)}))
    return fail(dos::kAccessDenied);
  if (stillAsRead(name.path, now)) return {};
  return fail(dos::kChangedMeanwhile);
}
}  // namespace morval
