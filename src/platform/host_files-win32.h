// The DOS file calls on Windows: drive letters are the real drives unless
// MORVAL_DRIVE_<LETTER>=<directory> maps a letter to a directory (as SUBST
// does); DOS names find host names by the DOS folding of their long names
// and by the short names the file system gives them ("dir /x"), and the
// current directory has the DOS name of those short names, so that
// siblings sharing their first characters each have their own. Windows
// errors come back as DOS error codes and critical errors.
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
// a second run cannot open alongside) and then an exclusive LockFileEx lock
// on the area's lock file (area_lock.h), which the POSIX build and upload
// tools see too, waiting up to 60 seconds, or MORVAL_LOCK_WAIT=<seconds>,
// for whoever holds them. Scratch files that an ended run left in the area
// (see the replace) are removed once the area is held. When the wait runs
// out, every such call fails with DOS error 21h (lock violation), so the
// list is never touched by two runs at once; a lock file that is a link or
// not a plain file fails them with access denied. Where neither lock can be
// had (no directory handles, a directory that cannot hold the lock file)
// the calls themselves decide, and the next call tries again.
//
// A file read whose first end-of-file mark (1Ah) is followed by other bytes
// holds bytes that reading never reaches; a copy over it is refused, so
// they are not lost.
//
// A file opened for reading is noted (read_file_notes.h) by its volume,
// file index, size and last write time. The copy over it looks again on
// the name and on any handle the run holds open on it right before each
// attempt to move the copy into place; when anything differs, or the
// reads did not reach its end, the scratch copy is removed and the file
// kept as the other program left it (error 22h).
//
// A file with other names (hard links) is replaced under this name only;
// the other names keep the old bytes, and copyNotes() says so (or the copy
// is refused, with MORVAL_HARD_LINKS=refuse).
//
// The table of open handles and its DOS rules are open_handles.h; this
// host supplies HandleFile, its part of an open file. Reads and writes of
// disk files go through the buffer of buffered_file.h,
// as on the POSIX host: bytes the disk could not store are never reported
// as stored (the next write stores nothing, or the close fails with 27h).
//
// The calls live in files by concern: opening, creating and deleting in
// host_files-win32.cpp, then host_files_names-, _replace-, _lock-,
// _errors- and _listing-win32.cpp; what they share is
// host_files_parts-win32.h.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/area_listing.h"
#include "platform/area_lock.h"
#include "platform/buffered_file.h"
#include "platform/copy_notes.h"
#include "platform/copy_on_write_files.h"
#include "platform/dos_files.h"
#include "platform/dos_path_walk.h"
#include "platform/open_handles.h"
#include "platform/read_file_notes.h"

namespace morval {

// The DOS outcome of a Windows error code (GetLastError).
DosStatus statusOfWindowsError(DWORD error, bool charDevice = false);

// The raw calls around writing a file and putting a copy over the list,
// made through one table so that a test can watch them (a flush leaves no
// trace on the disk) or have a file look like a reparse point (wine makes
// none). The program never changes it.
struct WindowsFileCalls {
  DWORD (*getFileAttributes)(LPCWSTR path) = GetFileAttributesW;
  BOOL (*setFileAttributes)(LPCWSTR path, DWORD attributes) = SetFileAttributesW;
  BOOL (*flushFileBuffers)(HANDLE file) = FlushFileBuffers;
  BOOL (*moveFileEx)(LPCWSTR from, LPCWSTR to, DWORD flags) = MoveFileExW;
};
WindowsFileCalls& windowsFileCalls();

// A full host path in the form that passes the 260-character limit
// ("\\?\D:\..." or "\\?\UNC\server\..."); any other path as it is.
std::wstring withLongPathPrefix(const std::wstring& path);
std::wstring withoutLongPathPrefix(const std::wstring& path);

// What the host can tell of why it would not give a file.
struct HostRefusal {
  enum class Kind { none, noDrive, directory, readOnly, heldOpen };
  Kind kind = Kind::none;
  std::wstring holder;  // the program holding it open, when Windows can name it
};

// A handle the host holds open, the raw calls on it (a device's failures
// are its own critical errors), and the file it reaches: its volume's
// serial number and its index on the volume (none for a device).
class HandleFile final : public RawFile {
 public:
  using Id = std::pair<DWORD, std::uint64_t>;

  HandleFile(HANDLE handle, bool device, Id id) : handle_(handle), device_(device), id_(id) {}

  DosResult<std::size_t> read(std::uint8_t* buffer, std::size_t count) override;
  DosResult<std::size_t> write(const std::uint8_t* data, std::size_t count) override;
  DosStatus moveBy(std::int64_t delta) override;
  DosStatus cutHere() override;
  DosStatus close();

  bool device() const { return device_; }
  Id id() const { return id_; }
  std::optional<FileLook> look() const;

 private:
  HANDLE handle_;
  bool device_;
  Id id_;
};

class HostFiles : public OpenHandles<HandleFile>, public AreaListing {
 public:
  // The environment as "NAME=value" strings; only the MORVAL_DRIVE_ ones,
  // MORVAL_LOCK_WAIT and MORVAL_HARD_LINKS count (in any letter case, as Windows spells names).
  explicit HostFiles(const std::vector<std::wstring>& environment);
  ~HostFiles() override;
  HostFiles(const HostFiles&) = delete;
  HostFiles& operator=(const HostFiles&) = delete;

  int currentDrive() override;
  DosResult<std::string> currentDirectory(int drive) override;
  DosResult<std::uint16_t> open(const std::string& path, std::uint8_t access) override;
  DosResult<std::uint16_t> create(const std::string& path, std::uint8_t attributes) override;
  DosStatus deleteFile(const std::string& path) override;
  DosStatus replaceWithCopy(const std::string& source, const std::string& destination) override;
  // The files of the current directory that are no directory.
  DosResult<std::vector<AreaFile>> filesInArea() override;
  DosStatus unchangedSinceRead(const std::string& path) override;

  // The host directory a drive letter stands for ("D:\" for a real drive
  // that is there), if any.
  std::optional<std::wstring> driveRoot(int drive) const;
  // The host file a DOS path leads to (UTF-8), found as a call that reads
  // it finds it; where a directory on the way is missing, the rest as it
  // is named.
  std::string hostPathOf(const std::string& dosPath);
  // Whether a file may be written, asked without writing: the status a
  // write would get (the read-only attribute, a directory, a link). A trial
  // run's write check.
  DosStatus mayWrite(const std::string& dosPath, WriteBy how);
  // What the copies over files found that DOS has no code for.
  const std::vector<CopyNote>& copyNotes() const { return copyNotes_.notes(); }

  // Called while a run waits for the area lock (area_lock::LockWait).
  void setLockWait(area_lock::LockWait wait) { lockWait_ = std::move(wait); }

  // A trial writes nothing in the area: it locks the lock file where there
  // is one and makes none, and leaves the scratch files a killed run left.
  void writeNothingInArea() { writesInArea_ = false; }
  // Whether a drive holds the host's current directory but no DOS name
  // leads back to it (see dos_path_walk.h), so no relative name reaches it.
  bool currentDirectoryHasNoDosName();
  // Why the area was refused, when its lock file is not one to lock.
  std::optional<std::string> areaRefusal() const;
  // Who held the area when the wait for it ran out, when the host can tell.
  std::optional<std::string> areaHolder() const;
  // The run waits for a key and writes nothing more: every file goes out
  // and closes as at the run's end, and the area's locks go, so that
  // another run need not wait for the key. Any later call that would
  // write is refused; reading goes on without the locks.
  void letGoOfArea();

  // Looks at the file a DOS path names, once the run's own handles are
  // closed: why it could not be opened, written or replaced.
  HostRefusal whyRefused(const std::string& dosPath);

 private:
  // The raw directory calls the walk of DOS paths makes (dos_path_walk.h).
  struct Directories;
  // Where a DOS path leads on the host.
  struct HostName : WalkedPath<std::wstring, DWORD> {
    HostName() = default;
    explicit HostName(WalkedPath walked) : WalkedPath(std::move(walked)) {}
    bool device = false;           // a DOS device name, opened as the Windows device
    std::uint16_t deviceWord = 0;  // then the word of its handle
  };

  HostName resolve(const std::string& dosPath, bool forWriting);
  DosResult<std::uint16_t> openHost(const HostName& name, DWORD access, DWORD disposition,
                                    bool writing);
  static bool writable(const HostName& name);
  std::uint16_t freeHandle() const;
  DosStatus takeAreaLock(bool writes = true);
  area_lock::Try lockDirectory();
  area_lock::Try lockLockFile();
  area_lock::Try openLockFile();
  void releaseAreaLocks();
  void removeStaleScratch();
  bool holdsHiddenTail(const std::wstring& path) const;
  bool unchangedOnName(const std::wstring& path) const;
  std::optional<std::pair<int, std::wstring>> driveHoldingCwd() const;
  std::optional<std::pair<int, std::wstring>> driveHolding(const std::wstring& cwd) const;
  // The host names on the way from a drive's root to the current
  // directory; nothing when the drive does not hold it.
  std::optional<std::vector<std::wstring>> cwdBelowRoot(int drive) const;

  std::map<int, std::wstring> mapped_;  // MORVAL_DRIVE_ settings
  DWORD lockWaitMs_ = 60000;
  CopyNotes copyNotes_{HardLinkRule::warn};
  std::optional<area_lock::Hold> areaLock_;  // none until the area is first touched
  area_lock::Holder areaHolder_;             // who held it when the wait ran out
  bool areaLetGo_ = false;                   // letGoOfArea: no more calls
  HANDLE areaDirectory_ = INVALID_HANDLE_VALUE;
  HANDLE lockFile_ = INVALID_HANDLE_VALUE;
  bool writesInArea_ = true;
  area_lock::Found lockFileFound_ = area_lock::Found::nothing;
  area_lock::LockWait lockWait_;
};

}  // namespace morval
