// Writing a whole buffer to a POSIX descriptor: a write that a signal
// interrupts, or that takes only part of the bytes, goes on where it stopped.
#pragma once

#include <cstddef>
#include <string_view>

namespace morval {

// Writes all count bytes unless the host refuses; the result is the count
// stored, and errno tells why it stopped short (ENOSPC when a write took
// nothing).
std::size_t writeAll(int fd, const void* data, std::size_t count);
inline std::size_t writeAll(int fd, std::string_view bytes) {
  return writeAll(fd, bytes.data(), bytes.size());
}

}  // namespace morval
