// The DOS file calls on Windows: drive letters are the real drives unless
// MORVAL_DRIVE_<LETTER>=<directory> maps a letter to a directory (as SUBST
// does); DOS names find host names by the DOS folding of their long names
// (not by the file system's own "~1" short names, which are not the names
// the program prepares); Windows errors come back as DOS error codes and
// critical errors.
//
// Names that are written, created or deleted are found by their own letters
// only; a long name is reached by its short form for reading (and for the
// directories on the way). A link or other reparse point is followed for
// reading, never for writing: a work file is never written through one.
// Only a DOS device name opens a character device; pipes are refused.
//
// A file that another program holds open without sharing (the board, a
// virus scanner) is waited for a little, then is DOS error 20h or 21h.
//
// The area lock: the first call that opens, creates, deletes or copies a
// file takes the current directory for this run (a directory handle that
// a second run cannot open alongside), waiting up to 60 seconds, or
// MORVAL_LOCK_WAIT=<seconds>, for a run that holds it. No file is added to
// the area. Scratch files that an ended run left in the area (see the
// replace) are removed once the area is held. When the wait runs out,
// every such call fails with DOS error 21h (lock violation), so the list
// is never touched by two runs at once.
//
// A file read whose first end-of-file mark (1Ah) is followed by other bytes
// holds bytes that reading never reaches; a copy over it is refused, so
// they are not lost.
//
// Reads and writes of disk files go through the buffer of buffered_file.h,
// as on the POSIX host: bytes the disk could not store are never reported
// as stored (the next write stores nothing, or the close fails with 27h).
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/buffered_file.h"
#include "platform/dos_files.h"

namespace morval {

// The DOS outcome of a Windows error code (GetLastError).
DosStatus statusOfWindowsError(DWORD error, bool charDevice = false);

class HostFiles : public DosFiles {
 public:
  // The environment as "NAME=value" strings; only the MORVAL_DRIVE_ ones
  // and MORVAL_LOCK_WAIT count (in any letter case, as Windows spells names).
  explicit HostFiles(const std::vector<std::wstring>& environment);
  ~HostFiles() override;
  HostFiles(const HostFiles&) = delete;
  HostFiles& operator=(const HostFiles&) = delete;

  int currentDrive() override;
  DosResult<std::string> currentDirectory(int drive) override;
  DosResult<std::uint16_t> open(const std::string& path, std::uint8_t access) override;
  DosResult<std::uint16_t> create(const std::string& path, std::uint8_t attributes) override;
  DosResult<std::uint16_t> read(std::uint16_t handle, std::uint8_t* buffer,
                                std::uint16_t count) override;
  DosResult<std::uint16_t> write(std::uint16_t handle, const std::uint8_t* data,
                                 std::uint16_t count) override;
  DosStatus close(std::uint16_t handle) override;
  DosResult<std::uint16_t> deviceInfo(std::uint16_t handle) override;
  DosStatus setDeviceInfo(std::uint16_t handle, std::uint16_t info) override;
  std::uint16_t extendedError() override;
  void diskReset() override;
  DosStatus deleteFile(const std::string& path) override;
  DosStatus replaceWithCopy(const std::string& source, const std::string& destination) override;

  // The host directory a drive letter stands for ("D:\" for a real drive
  // that is there), if any.
  std::optional<std::wstring> driveRoot(int drive) const;

 private:
  // A file whatever name reaches it: its volume's serial number and its
  // index on the volume.
  using FileId = std::pair<DWORD, std::uint64_t>;

  struct OpenFile {
    HANDLE handle = INVALID_HANDLE_VALUE;
    int drive = 0;
    FileId id{};
    bool device = false;
    bool readable = false;
    bool writable = false;
    bool raw = false;
    BufferedFile buffer;  // disk files only
  };

  struct HostName {
    DosStatus status;
    int drive = 0;
    std::wstring path;
    bool exists = false;
    bool device = false;   // a DOS device name, opened as the Windows device
    DWORD attributes = 0;  // of the existing entry
  };

  OpenFile* find(std::uint16_t handle);
  HostName resolve(const std::string& dosPath, bool forWriting);
  DosResult<std::uint16_t> openHost(const HostName& name, DWORD access, DWORD disposition,
                                    bool writing);
  static DosStatus writable(const HostName& name);
  std::uint16_t freeHandle() const;
  DosStatus takeAreaLock();
  void removeStaleScratch();
  void flush(OpenFile& file);
  void flushAll();
  void noteEndMark(const OpenFile& file);
  bool holdsBytesAfterEndMark(const std::wstring& path) const;
  std::optional<std::pair<int, std::wstring>> driveHoldingCwd() const;
  DosStatus noted(DosStatus outcome);
  template <class T>
  DosResult<T> noted(DosResult<T> outcome) {
    noted(outcome.status);
    return outcome;
  }

  std::map<int, std::wstring> mapped_;  // MORVAL_DRIVE_ settings
  std::map<std::uint16_t, OpenFile> files_;
  std::uint16_t lastError_ = 0;
  DWORD lockWaitMs_ = 60000;
  HANDLE areaLock_ = INVALID_HANDLE_VALUE;
  bool lockTried_ = false;
  std::set<FileId> hiddenTails_;  // files with bytes after their end mark
};

}  // namespace morval
