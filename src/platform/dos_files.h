// The MS-DOS file functions (interrupt 21h) that the file layer and the
// command interpreter call, as one interface: a host implementation maps
// them onto the host's file system, an in-memory one serves the tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/dos_codes.h"

namespace morval {

// What DOS hands the critical-error handler (interrupt 24h) when a device
// fails during a call: the critical code (0 write-protected, 1 unknown unit,
// 2 not ready, 7 unknown media, 9 out of paper, 0Ah write fault, 0Ch general
// failure, ...), whether DOS marks it a non-disk error, and whether the
// failing device's header marks a character device.
struct CriticalError {
  std::uint8_t code = 0x0C;
  bool nonDisk = false;
  bool charDevice = false;
};

// What the host said went wrong in a call, where DOS has no code that
// tells it apart: DOS folds a quota, a size limit and a full disk into one
// short count, and every refusal into "access denied". The DOS program
// never sees it; the operator's cause line tells it.
enum class HostFault : std::uint8_t {
  none,
  diskFull,
  quotaUsedUp,
  tooManyOpenFiles,
  fileSizeLimit,       // the process's own limit (ulimit -f)
  notRegularFile,      // a FIFO, socket or device where a file is expected
  isDirectory,         // a directory where a file is expected
  readOnlyFileSystem,  // mounted read-only
  fileRefused,         // the file's own permissions (or flags) refuse the access
  directoryRefused,    // the directory that holds it refuses it
};

// The outcome of one DOS call: success, a DOS error code (the carry flag and
// AX), or a critical error that struck inside the call; and the host's own
// reason, where it gave one (also beside a short count, which DOS reports
// as success).
struct DosStatus {
  std::uint16_t error = 0;
  std::optional<CriticalError> critical;
  HostFault fault = HostFault::none;
  // What function 59h tells where it tells more than the error code (a
  // lock violation behind "access denied"); 0 where it tells the code.
  std::uint16_t extended = 0;

  bool ok() const { return error == 0 && !critical; }
  // A disk (or device) that took no more bytes: a short count, not a fault.
  bool diskFull() const { return error == dos::kDiskFull && !critical; }
  // What function 59h reports after this outcome: the DOS error (or what
  // it tells beyond it), or 13h plus the critical code.
  std::uint16_t extendedError() const {
    if (critical) return dos::extendedErrorOfCritical(critical->code);
    return extended != 0 ? extended : error;
  }
  static DosStatus fail(std::uint16_t code) { return {code, std::nullopt}; }
  static DosStatus criticalError(CriticalError c) { return {0, c}; }
  DosStatus because(HostFault why) const { return {error, critical, why, extended}; }
  DosStatus telling(std::uint16_t extendedCode) const {
    return {error, critical, fault, extendedCode};
  }
};

template <class T>
struct DosResult {
  T value{};
  DosStatus status;

  bool ok() const { return status.ok(); }
};

// A call that failed: no value, only the status.
template <class T>
DosResult<T> failure(DosStatus status) {
  return {T{}, status};
}

class DosFiles {
 public:
  virtual ~DosFiles() = default;

  // Function 19h: the current drive, 0 for A:, 2 for C:.
  virtual int currentDrive() = 0;
  // Function 47h: the current directory of a drive (0 = A:), without a
  // leading or trailing "\" ("" for the root). Error 15 for an invalid drive.
  virtual DosResult<std::string> currentDirectory(int drive) = 0;

  // Function 3Dh: open an existing file; access 0 read-only, 1 write-only.
  // The path is a full DOS path ("C:\DIR\FILE.EXT"), already prepared.
  virtual DosResult<std::uint16_t> open(const std::string& path, std::uint8_t access) = 0;
  // Function 3Ch: create (or truncate) a file with the given attributes.
  virtual DosResult<std::uint16_t> create(const std::string& path, std::uint8_t attributes) = 0;
  // Function 3Fh: read up to count bytes; 0 bytes read means the end.
  virtual DosResult<std::uint16_t> read(std::uint16_t handle, std::uint8_t* buffer,
                                        std::uint16_t count) = 0;
  // Function 40h: write count bytes; a count of 0 cuts the file at the
  // current position. The value is the number of bytes stored.
  virtual DosResult<std::uint16_t> write(std::uint16_t handle, const std::uint8_t* data,
                                         std::uint16_t count) = 0;
  // Function 3Eh.
  virtual DosStatus close(std::uint16_t handle) = 0;
  // Functions 4400h and 4401h: the device information word of a handle.
  virtual DosResult<std::uint16_t> deviceInfo(std::uint16_t handle) = 0;
  virtual DosStatus setDeviceInfo(std::uint16_t handle, std::uint16_t info) = 0;
  // Function 59h: the extended error code of the last failed call (for
  // the host's files, the layer over them keeps it: last_error_files.h).
  virtual std::uint16_t extendedError() = 0;
  // Function 0Dh.
  virtual void diskReset() = 0;

  // What the command interpreter needs beyond the calls above.
  // Function 41h: delete a file.
  virtual DosStatus deleteFile(const std::string& path) = 0;
  // Replace the destination with an exact copy of the source's bytes, all at
  // once: afterwards it is either unchanged or the full copy, never a mix.
  // A destination that another program changed since the run first opened
  // it for reading, or that the run did not read to its end, is kept as it
  // is: the copy is refused with kChangedMeanwhile (read_file_notes.h).
  virtual DosStatus replaceWithCopy(const std::string& source, const std::string& destination) = 0;
  // The same questions asked without copying, for a trial run: success;
  // kAccessDenied when a copy over the file would lose bytes after its
  // first end mark; or kChangedMeanwhile when it would be refused so.
  virtual DosStatus unchangedSinceRead(const std::string& path) = 0;
};

}  // namespace morval
