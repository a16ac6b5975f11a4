// What the parts of the Windows file layer (host_files-win32.h) share: the
// calls on names and handles that more than one part makes. Only those
// parts include it.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/dos_files.h"
#include "platform/host_files-win32.h"
#include "platform/read_file_notes.h"
#include "platform/wide_text-win32.h"

namespace morval::windows_files {

// How long a file held by another program without sharing is waited for.
constexpr DWORD kShareWaitMs = 2000;
constexpr DWORD kRetryStepMs = 50;

inline DosStatus fail(std::uint16_t code) { return DosStatus::fail(code); }
inline WindowsFileCalls& calls() { return windowsFileCalls(); }

bool isSeparator(wchar_t c);
std::wstring joinPath(const std::wstring& directory, const std::wstring& name);
std::wstring fullPath(const std::wstring& path);
// A name in the area (the current directory) as a full path in the form
// that passes the 260-character limit.
std::wstring inArea(const std::wstring& name);
bool isDotEntry(const wchar_t* name);
// The host's name for a file, as the notes of read files keep it.
inline std::string noteName(const std::wstring& path) { return utf8OfWide(path); }

bool sharingRefused(DWORD error);
// Another program may hold the file for a moment (a scanner, the board
// between two writes): its sharing violation is waited out a little.
template <class Attempt>
bool retriedWhileShared(Attempt attempt) {
  for (DWORD waited = 0;; waited += kRetryStepMs) {
    if (attempt()) return true;
    if (!sharingRefused(GetLastError()) || waited >= kShareWaitMs) return false;
    Sleep(kRetryStepMs);
  }
}
HANDLE createFileShared(const std::wstring& path, DWORD access, DWORD share, DWORD disposition,
                        DWORD flags);
bool readAll(HANDLE handle, std::uint8_t* buffer, std::size_t count, std::size_t& got);

HandleFile::Id fileIdOf(const BY_HANDLE_FILE_INFORMATION& info);
FileLook lookOf(const BY_HANDLE_FILE_INFORMATION& info);
std::optional<FileLook> lookOf(HANDLE handle);

// Looking a name up failed (0: it is not there): the path is broken.
DosStatus lookupFailure(DWORD error);
// What a refusal by the attributes was: a directory where a file is
// expected, else a file that may not be written (read-only, or a link).
HostFault refusalOf(DWORD attributes);
// Another process with the file open, if Windows can name one.
std::optional<long> otherProcessHolding(const std::wstring& path);

}  // namespace morval::windows_files
