// The cause of a failed run in one line for the operator: what the run was
// doing, the file's DOS path and host path, and why, in a sysop's words.
// It is told from the error the trap took, the step the run was in and the
// last file call before it, by one table; where a reading ran out, the
// file itself is looked at for the reason (Unix line ends, too few lines,
// a list the rewrite would damage).
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "platform/copy_notes.h"
#include "platform/watched_files.h"
#include "services/error_trap.h"
#include "updater/step_notes.h"

namespace morval {

class DosFiles;

struct FailureFacts {
  ErrorNumber error = 0;
  StepNote step;
  FileCall lastCall;
  std::string lastReadPath;             // the file read last: the one a reading ran out in
  std::optional<CopyNote> hostRefusal;  // the host's own reason for refusing the last copy
  bool lockWaitEnded = false;           // the operator ended the wait for the area
  // The run's own copies that replaced a file before the failure, by
  // destination: the source.
  std::map<std::string, std::string> copiedOver = {};
};

// The room on a disk, and what a file on it holds.
struct DiskSpace {
  long long freeBytes = 0;
  long long fileBytes = 0;
};

// The owner of a file in a directory where only a file's owner may remove
// or replace it (the sticky bit of a shared area), when that keeps the file
// from the user running the program.
struct StickyFileOwner {
  unsigned long uid = 0;
  std::string name;  // "" when the host has no name for the uid
  unsigned directoryMode = 0;
};

// How the host names what the program names. Each host gives what it can
// tell; what it leaves out is left out of the line.
struct HostNames {
  using HostPath = std::function<std::string(const std::string& dosPath)>;
  using DriveMapping = std::function<std::string(const std::string& dosPath)>;
  using SpaceAt = std::function<std::optional<DiskSpace>(const std::string& dosPath)>;
  using StickyOwnerAt = std::function<std::optional<StickyFileOwner>(const std::string& dosPath)>;

  // The host file a DOS path leads to ("" when it cannot tell).
  HostPath hostPath;
  // "C: is /srv/bbs" for the drive of a DOS path ("" when it is not mapped).
  DriveMapping driveMapping;
  // The host's working directory when no mapped drive holds it.
  std::optional<std::string> workingDirectoryOffDrives;
  // The owner who keeps the file at a DOS path from this user, if one does.
  StickyOwnerAt stickyOwner;
  // Why the host refused every file of the area (its lock file is not one
  // to lock), when it did.
  std::optional<std::string> areaRefusal;
  // The user the run is for ("" when the host cannot tell), asked only
  // for a line that names it: the account lookup costs a run that ends well.
  std::function<std::string()> userName = nullptr;
  // The free space on the disk of a DOS path's file and the file's size.
  SpaceAt diskSpace = {};
  // A DOS text (a path, a quoted line) as the operator's lines show it;
  // its bytes as they are when unset.
  std::function<std::string(const std::string& dosText)> dosText = nullptr;
  // How a command interpreter that COMSPEC names ended a command without
  // doing its job: its exit status and what it said.
  std::optional<std::string> interpreterEnd = std::nullopt;
  // Why the host itself refused a file, as far as it can tell (a directory,
  // a read-only attribute, a drive that is not there, another program
  // holding it open); "" when it cannot.
  std::function<std::string(const std::string& dosPath)> refusalOf = nullptr;
  // Whose tools the remedies of a text file name: unix2dos and iconv, or
  // PowerShell's on Windows.
  bool windowsTools = false;
  // The host's working directory when a drive holds it but no DOS name
  // leads back to it, so no name relative to it can be reached.
  std::optional<std::string> workingDirectoryWithoutDosName = std::nullopt;
  // Who held the area when the wait for it ran out ("another run of morval
  // (pid 4242)"), when the host can tell.
  std::optional<std::string> areaHolder = std::nullopt;
};

// A DOS text as the host's lines show it.
std::string shownDosText(const HostNames& host, const std::string& dosText);

// The line, without "morval: "; files are looked at through the DosFiles.
std::string describeFailure(const FailureFacts& facts, DosFiles& files, const HostNames& host);

// What another program's change to a file after the run's own copy left
// at its name, as the cause line tells it.
std::string describeListChange(const CopyNote& note);

// Whether another program was in the way, so that nothing was written and
// a later run may well succeed: the area's lock was not had in time, or
// the list changed during the run (a list that ran out too early because
// another program was writing it counts too).
bool anotherProgramInTheWay(const FailureFacts& facts, DosFiles& files);

}  // namespace morval
