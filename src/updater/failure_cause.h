// The cause of a failed run in one line for the operator: what the run was
// doing, the file's DOS path and host path, and why, in a sysop's words.
// It is told from the error the trap took, the step the run was in and the
// last file call before it, by one table; where a reading ran out, the
// file itself is looked at for the reason (Unix line ends, too few lines).
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/watched_files.h"
#include "services/error_trap.h"
#include "services/operator_notes.h"

namespace morval {

class DosFiles;

struct FailureFacts {
  ErrorNumber error = 0;
  StepNote step;
  FileCall lastCall;
  std::string lastReadPath;  // the file read last: the one a reading ran out in
};

// How the host names what the program names.
struct HostNames {
  // The host file a DOS path leads to ("" when it cannot tell).
  std::function<std::string(const std::string& dosPath)> hostPath;
  // "C: is /srv/bbs" for the drive of a DOS path ("" when it is not mapped).
  std::function<std::string(const std::string& dosPath)> driveMapping;
  // The host's working directory when no mapped drive holds it.
  std::optional<std::string> workingDirectoryOffDrives;
  // Why the host refused every file of the area (its lock file is not one
  // to lock), when it did.
  std::optional<std::string> areaRefusal;
};

// The line, without "morval: "; files are looked at through the DosFiles.
std::string describeFailure(const FailureFacts& facts, DosFiles& files, const HostNames& host);

}  // namespace morval
