// The cause of a failed run in one line for the operator: what the run was
// doing, the file's DOS path and host path, and why, in a sysop's words.
// It is told from the error the trap took, the step the run was in and the
// last file call before it, by one table; where a reading ran out, the
// file itself is looked at for the reason (Unix line ends, too few lines,
// a list the rewrite would damage).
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
  // A DOS text (a path, a quoted line) as the operator's lines show it;
  // its bytes as they are when unset.
  std::function<std::string(const std::string& dosText)> dosText;
  // Why the host itself refused a file, as far as it can tell (a directory,
  // a read-only attribute, a drive that is not there, another program
  // holding it open); "" when it cannot.
  std::function<std::string(const std::string& dosPath)> refusalOf;
};

// A DOS text as the host's lines show it.
std::string shownDosText(const HostNames& host, const std::string& dosText);

// The line, without "morval: "; files are looked at through the DosFiles.
std::string describeFailure(const FailureFacts& facts, DosFiles& files, const HostNames& host);

}  // namespace morval
