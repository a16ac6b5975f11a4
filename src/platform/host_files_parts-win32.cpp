// The calls that more than one part of the Windows file layer makes
// (host_files_parts-win32.h).
#include "platform/host_files_parts-win32.h"

#include <cstring>

namespace morval {

namespace windows_files {

bool isSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

std::wstring joinPath(const std::wstring& directory, const std::wstring& name) {
  // An empty directory leaves the name relative, and "C:\" gains no second separator.
  if (directory.empty() || isSeparator(directory.back())) return directory + name;
  return directory + L"\\" + name;
}

std::wstring fullPath(const std::wstring& path) {
  // Asked with no buffer, the call returns the length with the terminating null; the second call
  // returns it without, so the resize drops the null.
  DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return path;
  std::wstring out(needed, L'\0');
  DWORD got = GetFullPathNameW(path.c_str(), needed, out.data(), nullptr);
  out.resize(got);
  return out;
}

bool isDotEntry(const wchar_t* name) {
  return std::wcscmp(name, L".") == 0 || std::wcscmp(name, L"..") == 0;
}

bool sharingRefused(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

HANDLE createFileShared(const std::wstring& path, DWORD access, DWORD share, DWORD disposition,
                        DWORD flags) {
  HANDLE handle = INVALID_HANDLE_VALUE;
  // A failed attempt must leave CreateFileW's error as the last one, since the retry loop decides
  // by it. Sharing and lock violations are tried again every 50 ms, at most 41 attempts with 2000
  // ms of sleep between them; another error ends the loop at once.
  retriedWhileShared([&] {
    handle = CreateFileW(path.c_str(), access, share, nullptr, disposition, flags, nullptr);
    return handle != INVALID_HANDLE_VALUE;
  });
  return handle;
}

bool readAll(HANDLE handle, std::uint8_t* buffer, std::size_t count, std::size_t& got) {
  DWORD n = 0;
  // This is a single read, so got may be less than count; at a broken pipe the result is true with
  // got 0.
  BOOL ok = ReadFile(handle, buffer, static_cast<DWORD>(count), &n, nullptr);
  got = n;
  // A pipe whose writer is gone is the end of its data.
  return ok || GetLastError() == ERROR_BROKEN_PIPE || GetLastError() == ERROR_HANDLE_EOF;
}

HandleFile::Id fileIdOf(const BY_HANDLE_FILE_INFORMATION& info) {
  // The high half is widened before the shift, as a 32-bit value can't be shifted by 32: high 1
  // and low 2 give 0x100000002.
  return {info.dwVolumeSerialNumber,
          (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

FileLook lookOf(const BY_HANDLE_FILE_INFORMATION& info) {
  HandleFile::Id id = fileIdOf(info);
  auto written = (static_cast<std::int64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                 info.ftLastWriteTime.dwLowDateTime;
  return {id.first, id.second,
          (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow, written, 0};
}

std::optional<FileLook> lookOf(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) return std::nullopt;
  return lookOf(info);
}

}  // namespace windows_files

// The table is built on the first call and handed out by reference, so a change made through one
// caller is seen by the others.
WindowsFileCalls& windowsFileCalls() {
  static WindowsFileCalls table;
  return table;
}

}  // namespace morval
