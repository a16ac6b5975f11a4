// The POSIX file layer's listing of the area's own files, and its answer
// to whether a copy over a file would be refused, asked without copying.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>

#include "platform/host_errors-posix.h"
#include "platform/host_files-posix.h"
#include "platform/host_files_parts-posix.h"

namespace morval {

using namespace posix_files;

namespace {

FileDate localDateOf(time_t when) {
  struct tm local {};
  if (::localtime_r(&when, &local) == nullptr) return {};
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

// What a link in the area leads to, walked as a call that opens it walks it;
// false when it leads nowhere or the link rule keeps the run from its file.
bool linkedFileLook(const char* name, struct stat& info) {
  HeldPath held = holdPath(name, true);
  return held.error() == 0 &&
         ::fstatat(held.directory(), held.name().c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
         !held.linkRefusedFor(info.st_uid);
}

}  // namespace

DosResult<std::vector<AreaFile>> HostFiles::filesInArea() {
  // The listing is no DOS call: a refusal is told by its error code alone.
  if (auto refused = refusedByAreaLock("./.", false)) return {{}, fail(refused->error)};
  DIR* listing = ::opendir(".");
  if (listing == nullptr) return {{}, statusOfHostError(errno)};
  std::vector<AreaFile> files;
  while (dirent* item = ::readdir(listing)) {
    struct stat info;
    if (::fstatat(::dirfd(listing), item->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISLNK(info.st_mode) && !linkedFileLook(item->d_name, info)) continue;
    if (!S_ISREG(info.st_mode)) continue;
    // The host matches DOS names against its names' bytes as they are.
    files.push_back({item->d_name, item->d_name, static_cast<std::uint64_t>(info.st_size),
                     localDateOf(info.st_mtime)});
  }
  ::closedir(listing);
  sortByHostName(files);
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
