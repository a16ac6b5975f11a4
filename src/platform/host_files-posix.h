// The DOS file calls on a POSIX host: drive letters name host directories,
// DOS names find host names whatever their letter case (and long ones by
// their short form), and host errors come back as DOS error codes and
// critical errors.
//
// Drive C: is the host root unless MORVAL_DRIVE_C says otherwise, so host
// absolute paths work as they are; MORVAL_DRIVE_<LETTER>=<directory> maps a
// letter to a directory. The current drive is the mapped drive whose
// directory holds the host's current directory, the deepest one.
//
// Names that are written, created or deleted are found by their own letters
// only; a long name is reached by its short form for reading (and for the
// directories on the way), so "MORVAL.TMP" never truncates "morval.tmp.old".
//
// A DOS device name (NUL, CON, AUX, PRN, COM1-COM4, LPT1-LPT3, CLOCK$, with
// any extension, in any directory) is a device, never a disk file: it opens
// the host character device of that name in the directory, NUL the host's
// null device; without one the device is not there (error 2), and it is
// never created or deleted as a file.
//
// Files written are work files, and nothing written to them goes anywhere
// else: a name that is a link of either kind, or not a regular file, is
// removed and made anew (O_EXCL), so the other name keeps its bytes. A file
// without write bits is read-only to DOS, also for root. A work file holds
// what was read from the files open for reading: it is created, or cut
// down to, no permission bit that one of them lacks. Every host path is
// walked through directory handles (held_path-posix.h), and each file is
// opened, made, removed or replaced beneath the held directory and judged
// on its own handle; a file reached through a symbolic link (the last part
// or a directory on the way) is used only when every link's owner is the
// user running the program, root or the file's owner, else the call is
// refused (access denied) and linkRefusal() names the link.
// A file written is removed if a signal ends the run before the run ends
// by itself (platform/ending_signals-posix.h), since the run made it or
// writes it afresh; what a run leaves at its own end stays.
//
// One run per file area: the first call that touches a file in the current
// directory takes an exclusive lock (flock) on that directory and an
// open-file-description record lock on the area's lock file (area_lock.h),
// both held to the process's end, and then removes the scratch files that a
// killed copy left there (".morval-copy." and six characters). A second
// run, or the Windows build, waits for the locks, MORVAL_LOCK_WAIT seconds
// (60 by default), silently; a wait that runs out refuses that call and
// every later one in the area as a lock violation (access denied, extended
// error 21h). A lock file that is a link or not a plain file refuses them
// as access denied, and so does one this user may not open at all (another
// user's, mode 0600), whose owner and mode the refusal names. A file system
// that cannot give a lock runs without it, and an area where the lock file
// cannot be made (a read-only directory) without that one; a lock file this
// user may only read gets a shared lock, which still keeps out every
// exclusive holder.
//
// A file read whose first end-of-file mark (1Ah) is followed by other bytes
// holds bytes that reading never reaches; a copy over it is refused, so
// they are not lost.
//
// A file opened for reading is noted (read_file_notes.h) by its device,
// inode, size and modification and change times to the nanosecond. The
// copy over it looks again on the entry its walk ends at in the held
// directory,
// and on any handle the run holds open on it, right before the rename
// that puts the copy in place (after the copy is made durable); when
// anything differs, or the reads did not reach its end, the scratch copy
// is removed and the file kept as the other program left it (error 22h).
// The file a copy replaces is held open to the run's end, so that a write
// into it through a handle another program opened before (a board process
// appending to the list it holds) is still seen: every later copy over
// the name also looks at each file it replaced, and when one has changed
// since, the copy is refused and that file's bytes are put back at the
// name, as the other program left them. copyNotes() tells which of these
// was the case (the name changed after the run's copy, the bytes put back,
// or not put back).
//
// A copy over a file keeps its owner and group (as far as the process may
// set them), every permission bit, its user extended attributes and its
// access ACL (system.posix_acl_access), exactly: a file without one gets
// none, not the directory's default. An ACL the copy cannot be given
// refuses the copy (access denied), and the file keeps its bytes. A file
// system without modes or owners (FAT, SMB without Unix extensions) has
// nothing to keep where the copy already shows the file's mode. A copy that
// makes a new file makes it as any new file there (umask or default ACL).
// A file with other names (hard links) is replaced under this name only;
// the other names keep the old bytes, and copyNotes() says so (or the copy
// is refused, with MORVAL_HARD_LINKS=refuse).
//
// The table of open handles and its DOS rules are open_handles.h; this
// host supplies DescriptorFile, its part of an open file. Reads and writes
// of disk files go through the buffer of buffered_file.h:
// bytes that a full or failing disk could not store are never reported as
// stored, but told on the handle's next write or close. An open, create,
// delete, copy or disk reset writes out every buffer first, so other
// handles and the command interpreter see all bytes written so far; a loss
// found then is told on the owning handle's next write or close.
//
// The class is kept in a file per part: host_files-posix.cpp (the raw calls
// on a descriptor, opening, creating and deleting, the link rule),
// host_files_names-posix.cpp (drives and names), host_files_lock-posix.cpp
// (the area lock), host_files_replace-posix.cpp (the copy over a file) and
// host_files_listing-posix.cpp (the area's listing); what the parts share
// is host_files_parts-posix.h, the host's errors host_errors-posix.h.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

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
#include "platform/held_path-posix.h"
#include "platform/open_handles.h"
#include "platform/read_file_notes.h"

namespace morval {

// What a file looks like, from its stat.
FileLook lookOf(const struct stat& info);

// The owner who keeps a file from this user: in a sticky directory only the
// file's owner, the directory's owner and root may remove or replace it.
struct StickyOwner {
  uid_t uid = 0;
  std::string name;          // "" when the host has no name for the uid
  mode_t directoryMode = 0;  // the directory's permission bits, sticky bit with them
};

// The owner of the entry at a host path when that rule keeps it from the
// user running the program; nothing when it does not.
std::optional<StickyOwner> stickyOwnerOf(const std::string& hostPath);

// A descriptor the host holds open, the raw calls on it (a device's
// failures are its own critical errors), and the file it reaches.
class DescriptorFile final : public RawFile {
 public:
  using Id = std::pair<dev_t, ino_t>;

  DescriptorFile(int fd, const struct stat& info);

  DosResult<std::size_t> read(std::uint8_t* buffer, std::size_t count) override;
  DosResult<std::size_t> write(const std::uint8_t* data, std::size_t count) override;
  DosStatus moveBy(std::int64_t delta) override;
  DosStatus cutHere() override;
  DosStatus close();

  int fd() const { return fd_; }
  bool device() const { return device_; }
  Id id() const { return id_; }
  mode_t permissions() const { return permissions_; }
  std::optional<FileLook> look() const;

 private:
  int fd_;
  bool device_;
  Id id_;
  mode_t permissions_;
};

class HostFiles : public OpenHandles<DescriptorFile>, public AreaListing {
 public:
  // The environment as "NAME=value" strings; only the MORVAL_DRIVE_ ones count.
  explicit HostFiles(const std::vector<std::string>& environment);
  ~HostFiles() override;
  HostFiles(const HostFiles&) = delete;
  HostFiles& operator=(const HostFiles&) = delete;

  int currentDrive() override;
  DosResult<std::string> currentDirectory(int drive) override;
  DosResult<std::uint16_t> open(const std::string& path, std::uint8_t access) override;
  DosResult<std::uint16_t> create(const std::string& path, std::uint8_t attributes) override;
  DosStatus deleteFile(const std::string& path) override;
  DosStatus replaceWithCopy(const std::string& source, const std::string& destination) override;
  // The regular files of the current directory; a link counts as the file
  // it leads to.
  DosResult<std::vector<AreaFile>> filesInArea() override;
  DosStatus unchangedSinceRead(const std::string& path) override;

  // Whether a file may be written the given way, asked without writing:
  // the status the write would get. A trial run's write check.
  DosStatus mayWrite(const std::string& dosPath, WriteBy how);

  // Called while a run waits for the area lock, about every 20 ms, with the
  // seconds waited so far and a way to ask for the process that holds the
  // lock (nothing where the host cannot tell); the wait ends, as one that
  // ran out, when it answers false.
  using LockHolder = std::function<std::optional<long>()>;
  using LockWait = std::function<bool(double waitedSeconds, const LockHolder& holder)>;
  void setLockWait(LockWait wait) { lockWait_ = std::move(wait); }

  // The host directory a drive letter stands for, if it is mapped.
  std::optional<std::string> driveRoot(int drive) const;
  // The host file a DOS path leads to, found as a call that reads it finds
  // it; where a directory on the way is missing, the rest as it is named.
  std::string hostPathOf(const std::string& dosPath);
  // What the copies over files found that DOS has no code for.
  const std::vector<CopyNote>& copyNotes() const { return copyNotes_.notes(); }

  // The run waits for a key and writes nothing more: every file goes out
  // and closes as at the run's end, what it wrote stays (a signal no longer
  // removes it), and the area's locks go, so that another run or an upload
  // tool need not wait for the key. Any later call that would write in the
  // area is refused; reading goes on without the locks.
  void letGoOfArea();

  // A trial writes nothing in the area: it locks the lock file where there
  // is one and makes none, and leaves the scratch files a killed run left.
  void writeNothingInArea() { writesInArea_ = false; }
  // Why the area was refused, when its lock file is not one to lock.
  std::optional<std::string> areaRefusal() const;
  // Who held the area when the wait for it ran out, when the host can tell.
  std::optional<std::string> areaHolder() const;
  // Why the link rule refused the file at a host path, if it did: the link
  // and its owner.
  std::optional<std::string> linkRefusal(const std::string& hostPath) const;

 private:
  // The raw directory calls the walk of DOS paths makes (dos_path_walk.h).
  struct Directories;
  // Where a DOS path leads on the host.
  struct HostName : WalkedPath<std::string, NoAttributes> {
    HostName() = default;
    explicit HostName(WalkedPath walked) : WalkedPath(std::move(walked)) {}
    std::uint16_t deviceWord = 0;  // a DOS device name: the word of its handle
  };

  HostName resolve(const std::string& dosPath, bool forWriting);
  DosResult<std::uint16_t> openHost(const HostName& name, int flags, bool device,
                                    mode_t mode = 0666);
  DosResult<std::uint16_t> openBeneath(const HeldPath& held, const HostName& name, int flags,
                                       bool device, mode_t mode = 0666);
  HostName deviceNode(HostName name, const std::string& dosPath);
  DosResult<std::uint16_t> openDevice(const HostName& name, int flags);
  DosResult<std::uint16_t> openForWriting(const HostName& name, int flags);
  DosResult<std::uint16_t> asWorkFile(DosResult<std::uint16_t> opened, const std::string& path);
  DosResult<std::uint16_t> createAfresh(const HeldPath& held, const HostName& name, int flags);
  std::optional<DosStatus> refusedNameChange(const HeldPath& held, const std::string& hostPath);
  void noteRefusedLink(const std::string& hostPath, const LinkOnWay& link, uid_t owner);
  // A file the run's copy replaced, held open, as it was when replaced.
  struct ReplacedFile {
    int fd = -1;
    FileLook look;
    std::string source;       // the DOS path the copy was made from
    std::string destination;  // and the one it was made to
  };
  // What a copy over a name the run has replaced before found changed.
  struct ChangeSeen {
    bool atName = false;
    std::optional<FileLook> target;         // the file the copy replaces, at the look
    const ReplacedFile* written = nullptr;  // a replaced file written since
  };
  ChangeSeen changeSince(const std::string& hostPath, const HeldPath& held, int onTarget) const;
  void tellChange(const ChangeSeen& seen, const std::string& hostPath,
                  const std::string& destination, const HeldPath& held);
  DosStatus putBack(const ReplacedFile& file, const std::string& hostPath);
  void putBackWhatNoCopyLookedAt();
  const WalkStart* walkStart() const;
  std::optional<std::string> workingDirectory() const;
  HeldPath hold(const std::string& hostPath, bool followLast);
  // A host path as a name beneath a directory handle (AT_FDCWD: as it is).
  struct Beneath {
    int directory;
    std::string path;
  };
  Beneath beneath(const std::string& hostPath);
  mode_t readersPermissions() const;
  mode_t workFileMode() const;
  bool narrowedToWorkFileMode(const OpenFile& file);
  std::optional<DosStatus> refusedByAreaLock(const std::string& hostPath, bool writes = true);
  void takeAreaLock();
  area_lock::Try lockDirectory();
  area_lock::Try lockLockFile();
  area_lock::Try openLockFile();
  void releaseAreaLocks();
  void removeStaleScratchFiles();
  std::optional<std::pair<int, std::string>> driveHoldingCwd() const;
  std::optional<std::pair<int, std::string>> driveHolding(const std::string& cwd) const;
  // The host names on the way from a drive's root to the current
  // directory; nothing when the drive does not hold it.
  std::optional<std::vector<std::string>> cwdBelowRoot(int drive) const;

  std::map<int, std::string> roots_;
  double lockWaitSeconds_;
  CopyNotes copyNotes_;
  std::optional<area_lock::Hold> areaLock_;  // none until the area is first touched
  area_lock::Holder areaHolder_;             // who held it when the wait ran out
  int areaLockFd_ = -1;                      // the directory, for flock
  int lockFileFd_ = -1;
  bool lockFileWritable_ = true;  // else the lock is a shared one
  bool writesInArea_ = true;
  bool areaLetGo_ = false;  // letGoOfArea: nothing more in the area
  area_lock::Found lockFileFound_ = area_lock::Found::nothing;
  std::string lockFileWhose_;  // its owner and mode, when this user may not open it
  LockWait lockWait_;
  // The links the link rule refused, by the host path they were met on, with
  // the owner of what they led to.
  std::map<std::string, std::pair<LinkOnWay, uid_t>> refusedLinks_;
  std::map<std::string, std::vector<ReplacedFile>> replacedFiles_;  // by host path
  mutable std::optional<WalkStart> walkStart_;  // the working directory, from the first look
};

}  // namespace morval
