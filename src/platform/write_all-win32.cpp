#include "platform/write_all-win32.h"

#include <algorithm>

namespace morval {

namespace {

// One WriteFile takes at most a DWORD's count; a larger buffer goes out in
// pieces of this size.
constexpr std::size_t kLargestWrite = std::size_t{1} << 30;

}  // namespace

std::size_t writeAll(HANDLE handle, const void* data, std::size_t count, WriteFileCall writeFile) {
  const char* bytes = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < count) {
    auto piece = static_cast<DWORD>(std::min(count - done, kLargestWrite));
    DWORD n = 0;
    if (!writeFile(handle, bytes + done, piece, &n, nullptr)) break;
    if (n == 0) {
      SetLastError(ERROR_DISK_FULL);
      break;
    }
    done += n;
  }
  return done;
}

}  // namespace morval
