// Writing a whole buffer to a Windows handle: a write that takes only part
// of the bytes goes on where it stopped.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string_view>

namespace morval {

// A call of WriteFile's shape: WriteFile itself, or a test's that stores
// only part of what it is given.
using WriteFileCall = BOOL(WINAPI*)(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED);

// Writes all count bytes unless the host refuses; the result is the count
// stored, and GetLastError tells why it stopped short (ERROR_DISK_FULL when
// a write took nothing).
std::size_t writeAll(HANDLE handle, const void* data, std::size_t count,
                     WriteFileCall writeFile = WriteFile);
inline std::size_t writeAll(HANDLE handle, std::string_view bytes) {
  return writeAll(handle, bytes.data(), bytes.size());
}

}  // namespace morval
