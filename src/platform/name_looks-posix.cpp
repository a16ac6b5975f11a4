#include "platform/name_looks-posix.h"

#include <fcntl.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <system_error>
#include <thread>

#include "platform/ending_signals-posix.h"

namespace morval {

namespace {

// Fewer names than this a thread of its own does not pay for.
constexpr std::size_t kNamesPerThread = 2048;
constexpr std::size_t kMostThreads = 8;

void lookAt(int directory, const std::vector<std::string>& names, std::vector<NameLook>& looks,
            std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to; ++i) {
    struct stat info;
    if (::fstatat(directory, names[i].c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    looks[i] = {true, info.st_mode, static_cast<std::uint64_t>(info.st_size), info.st_mtime};
  }
}

std::size_t threadsFor(std::size_t names) {
  std::size_t cores = std::max<std::size_t>(std::thread::hardware_concurrency(), 1);
  return std::clamp<std::size_t>(names / kNamesPerThread, 1, std::min(cores, kMostThreads));
}

}  // namespace

std::vector<NameLook> looksBeneath(int directory, const std::vector<std::string>& names) {
  std::vector<NameLook> looks(names.size());
  std::size_t shares = threadsFor(names.size());
  auto shareStart = [&](std::size_t share) { return names.size() * share / shares; };
  std::vector<std::thread> helpers;
  std::size_t ownFrom = shares;  // the shares from here on are this thread's own
  {
    // The helpers take no signal: the run's own thread ends the run on one.
    SignalsHeld held;
    for (std::size_t share = 1; share < shares && ownFrom == shares; ++share) {
      try {
        helpers.emplace_back(lookAt, directory, std::cref(names), std::ref(looks),
                             shareStart(share), shareStart(share + 1));
      } catch (const std::system_error&) {
        ownFrom = share;  // no thread to be had
      }
    }
  }
  lookAt(directory, names, looks, 0, shareStart(1));
  lookAt(directory, names, looks, shareStart(ownFrom), names.size());
  for (std::thread& helper : helpers) helper.join();
  return looks;
}

}  // namespace morval
