// The Windows file layer's listing of the area: the files of the current
// directory with their sizes and local dates.
#include "platform/host_files-win32.h"
#include "platform/host_files_parts-win32.h"
#include "platform/wide_text-win32.h"

namespace morval {

// The helpers the parts of the file layer share.
using namespace windows_files;

namespace {

FileDate localDateOf(const FILETIME& written) {
  FILETIME local;
  SYSTEMTIME parts;
  if (!FileTimeToLocalFileTime(&written, &local) || !FileTimeToSystemTime(&local, &parts))
    return {};
  return {parts.wYear, parts.wMonth, parts.wDay};
}

}  // namespace

DosResult<std::vector<AreaFile>> HostFiles::filesInArea() {
  DosStatus locked = takeAreaLock(false);
  if (!locked.ok()) return {{}, locked};
  std::vector<AreaFile> files;
  WIN32_FIND_DATAW data;
  HANDLE search = FindFirstFileW(joinPath(inArea(L"."), L"*").c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) return {files, {}};
    return {{}, statusOfWindowsError(error)};
  }
  do {
    if (isDotEntry(data.cFileName) || (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
    std::uint64_t size = (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
    files.push_back({utf8OfWide(data.cFileName), dosOfWide(data.cFileName), size,
                     localDateOf(data.ftLastWriteTime)});
  } while (FindNextFileW(search, &data));
  FindClose(search);
  sortByHostName(files);
  return {std::move(files), {}};
}

}  // namespace morval
