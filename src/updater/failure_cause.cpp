#include "updater/failure_cause.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/area_lock.h"
#include "platform/dos_files.h"
#include "updater/info_line_place.h"
#include "updater/list_form.h"
#include "updater/summary_report.h"

namespace morval {

namespace {

using Kind = FileCall::Kind;

// Enough of a file to tell its line ends and count a short list's lines.
constexpr std::uint16_t kLookBytes = 64 * 1024 - 1;

std::optional<std::string> firstBytesOf(DosFiles& files, const std::string& dosPath) {
  DosResult<std::uint16_t> opened = files.open(dosPath, 0);
  if (!opened.ok()) return std::nullopt;
  std::string bytes(kLookBytes, '\0');
  DosResult<std::uint16_t> got =
      files.read(opened.value, reinterpret_cast<std::uint8_t*>(bytes.data()), kLookBytes);
  files.close(opened.value);
  if (!got.ok()) return std::nullopt;
  bytes.resize(got.value);
  return bytes.substr(0, bytes.find('\x1A'));  // a 1Ah ends the data
}

// Where the first 1Ah of a file stands when bytes other than 1Ah follow
// it: a rewrite would lose them, so the host refuses to replace that file.
std::optional<long long> endMarkBeforeData(DosFiles& files, const std::string& dosPath) {
  DosResult<std::uint16_t> opened = files.open(dosPath, 0);
  if (!opened.ok()) return std::nullopt;
  std::string block(kLookBytes, '\0');
  std::optional<long long> mark, markBeforeData;
  long long offset = 0;
  while (!markBeforeData) {
    DosResult<std::uint16_t> got =
        files.read(opened.value, reinterpret_cast<std::uint8_t*>(block.data()), kLookBytes);
    if (!got.ok() || got.value == 0) break;
    for (std::uint16_t i = 0; i < got.value && !markBeforeData; ++i) {
      if (block[i] == '\x1A' && !mark) mark = offset + i;
      if (block[i] != '\x1A' && mark) markBeforeData = mark;
    }
    offset += got.value;
  }
  files.close(opened.value);
  return markBeforeData;
}

bool hasUnixLineEnds(const std::string& bytes) {
  return std::count(bytes.begin(), bytes.end(), '\n') >
         std::count(bytes.begin(), bytes.end(), '\r');
}

std::string fileNameOf(const std::string& dosPath) {
  return dosPath.substr(dosPath.find_last_of("\\:") + 1);
}

// The remedies for a text file in the form Unix tools leave, with the
// operator's own tools. PowerShell's "Oem" is the console's code page
// (437 where chcp says so); reading and writing it keeps every byte.
std::string toCrLfRemedy(const HostNames& host, const std::string& dosPath) {
  if (!host.windowsTools) return "every line must end in CR LF (unix2dos converts it)";
  std::string file = fileNameOf(dosPath);
  return "every line must end in CR LF (PowerShell converts it: (Get-Content -Encoding Oem " +
         file + ") | Set-Content -Encoding Oem " + file + ")";
}

std::string toCp437Remedy(const HostNames& host, const std::string& dosPath, bool withMark) {
  std::string start = withMark ? "remove the byte-order mark and convert it" : "convert it";
  if (!host.windowsTools) return start + " with iconv -f utf-8 -t cp437";
  std::string file = fileNameOf(dosPath);
  return start + " to code page 437 (in PowerShell, where chcp shows 437: (Get-Content -Encoding " +
         "UTF8 " + file + ") | Set-Content -Encoding Oem " + file + ")";
}

// The file ran out before the step had what it needs.
std::string whyTooShort(const FailureFacts& facts, DosFiles& files, const HostNames& host,
                        const std::string& dosPath) {
  std::optional<std::string> bytes = firstBytesOf(files, dosPath);
  if (bytes && hasUnixLineEnds(*bytes))
    return "the file has Unix line ends (LF only), so it reads as one long line; " +
           toCrLfRemedy(host, dosPath);
  std::string holds =
      bytes ? "it holds only " + plural(static_cast<long>(dosLines(*bytes).size()), "line", "lines")
            : "";
  switch (facts.step.step) {
    case RunStep::readingConfig:
      return (bytes ? holds + "; " : "") + "it needs seven values, one a line";
    case RunStep::countingTotals:
      return (bytes ? holds + ", " : "") + "fewer than the nine lines of the header";
    case RunStep::replacingHeader:
      return "the list ends before the line after line " +
             std::to_string(replacedLineOf(facts.step.infoLineNumber)) +
             " (the line to be replaced, set on line 3 of MORVAL.CFG)" +
             (bytes ? "; " + holds : "");
    default:
      return "the file ends too early";
  }
}

// Why the host refused a copy over a file, where DOS has no code for it.
std::string whyHostRefused(const CopyNote& refusal) {
  if (refusal.kind == CopyNote::Kind::refusedForOtherNames)
    return "the list has " + std::to_string(refusal.names) +
           " names (hard links), and MORVAL_HARD_LINKS=refuse keeps such a list as it is; nothing "
           "was written over it (leave the setting out to update it under this name only)";
  return "the file has an access control list (ACL) that its copy could not be given; nothing "
         "was written over it, so the ACL stays (getfacl shows it)";
}

// A file another program changed during the run, and what stands at its
// name now: the other program's file, or the run's earlier copy. Where
// the host did not say more, a copy the run made over it before (from
// earlierSource) is all that is known.
std::string whyChangedMeanwhile(const std::string& name, const std::optional<CopyNote>& note,
                                const std::string& earlierSource) {
  const std::string changed = name + " was changed by another program during the run";
  const std::string again = ": run morval again";
  if (!note && !earlierSource.empty())
    return changed + ", after the run's copy of " + fileNameOf(earlierSource) +
           " had replaced it; it holds what the other program left there, and nothing more was "
           "written over it" +
           again;
  if (!note) return changed + "; nothing was written over it" + again;
  const std::string copy = "the run's copy of " + fileNameOf(note->earlierSource);
  const std::string held = "through a file it held open, which " + copy + " had replaced";
  switch (note->kind) {
    case CopyNote::Kind::changedAfterOwnCopy:
      return changed + ", after " + copy + " had replaced it; it holds that copy with the " +
             "other program's change, and nothing more was written over it" + again;
    case CopyNote::Kind::otherFileInPlace:
      return changed + ": after " + copy + " had replaced it, another file was put in its " +
             "place, which is kept as it is" + again;
    case CopyNote::Kind::putBack:
    case CopyNote::Kind::putBackAfterFailure:
      return changed + ", " + held + "; the list is put back as that program left it" + again;
    case CopyNote::Kind::notPutBack:
    case CopyNote::Kind::notPutBackAfterFailure:
      return changed + ", " + held + "; that file could not be put back, so " + name +
             " holds the run's copy without what the other program wrote" + again;
    case CopyNote::Kind::changedBothWays:
      return changed + ", both at its name and " + held + "; what stands at the name is kept " +
             "as it is, without what was written through the held file" + again;
    default:
      return changed + "; nothing was written over it" + again;
  }
}

// What the look at the list before the clean-up found, and what to do.
std::string whyTheRewriteWouldDamage(const ListForm& form, const HostNames& host,
                                     const std::string& dosPath) {
  std::string faults, remedies;
  auto add = [](std::string& to, const std::string& piece) {
    to += (to.empty() ? "" : "; ") + piece;
  };
  if (form.bareLineFeedLine) {
    add(faults, "the list has Unix line ends (LF only), the first at the end of line " +
                    std::to_string(*form.bareLineFeedLine) +
                    ", and the lines after such an end read as one line");
    add(remedies, toCrLfRemedy(host, dosPath));
  }
  if (form.byteOrderMark) {
    add(faults, "the list is UTF-8 text with a byte-order mark, not code page 437");
    add(remedies, toCp437Remedy(host, dosPath, true));
  } else if (form.utf8Line) {
    add(faults, "line " + std::to_string(*form.utf8Line) + " is UTF-8 text, not code page 437");
    add(remedies, toCp437Remedy(host, dosPath, false));
  }
  return faults + ": the rewrite would damage the list, so nothing was written; " + remedies;
}

// The drive's host directory, only where the line names no host path that
// shows it.
std::string withMapping(const std::string& why, const HostNames& host, const std::string& dosPath) {
  if (host.hostPath && !host.hostPath(dosPath).empty()) return why;
  std::string mapping = host.driveMapping ? host.driveMapping(dosPath) : "";
  return mapping.empty() ? why : why + " (" + mapping + ")";
}

// What the run was doing with which file: the last file call says it for
// every error a file call raised; the step says it for the others.
bool lastCallIsTheSubject(const FailureFacts& facts) {
  const FileCall& call = facts.lastCall;
  if (call.kind == Kind::none || call.kind == Kind::currentDirectory || call.path.empty())
    return false;
  return facts.error != errors::kInputPastEndOfFile && facts.error != errors::kOverflow &&
         facts.error != errors::kOutOfStringSpace;
}

// "12,288 bytes free; BUILD.ZK had grown to 40,960 bytes", as far as the
// host can tell. A copy's new bytes are written beside its destination,
// which keeps its old ones: what the copy needs is its source's size.
std::string spaceNote(const HostNames& host, const FileCall& call, const std::string& dosPath,
                      bool free) {
  bool copy = call.kind == Kind::copy && !call.sourcePath.empty();
  const std::string& grew = copy ? call.sourcePath : dosPath;
  std::optional<DiskSpace> space = host.diskSpace ? host.diskSpace(grew) : std::nullopt;
  if (!space) return "";
  std::string size =
      copy ? "its copy of " + fileNameOf(grew) + " needs " + byteCount(space->fileBytes)
           : fileNameOf(grew) + " had grown to " + byteCount(space->fileBytes);
  return " (" + (free ? byteCount(space->freeBytes) + " free; " : "") + size + ")";
}

std::string userOf(const HostNames& host) {
  std::string name = host.userName ? host.userName() : "";
  return name.empty() ? "this user" : "user " + name;
}

// What the host said of the failed call, where DOS's code does not tell it.
std::optional<std::string> whyTheHostRefused(const FileCall& call, const HostNames& host,
                                             const std::string& dosPath) {
  const char* access = call.forWriting ? "write" : "read";
  switch (call.status.fault) {
    case HostFault::none:
      return std::nullopt;
    case HostFault::diskFull:
      return "the disk is full" + spaceNote(host, call, dosPath, true) + ": free some space";
    case HostFault::quotaUsedUp:
      return "the disk quota of " + userOf(host) + " is used up" +
             spaceNote(host, call, dosPath, false);
    case HostFault::tooManyOpenFiles:
      return std::string("too many open files: the limit of open files (ulimit -n) is reached");
    case HostFault::fileSizeLimit:
      return "the file-size limit (ulimit -f) is reached" + spaceNote(host, call, dosPath, false);
    case HostFault::notRegularFile:
      return std::string("it is not a regular file (a FIFO, socket or device stands there)");
    case HostFault::isDirectory:
      return std::string("it is a directory, not a file");
    case HostFault::readOnlyFileSystem:
      return std::string("the file system is read-only (mounted read-only)");
    case HostFault::fileRefused:
      if (!call.forWriting)
        return userOf(host) + " may not read the file: its permissions forbid it";
      return userOf(host) + " may not " + access +
             " the file: it is read-only or its permissions forbid it";
    case HostFault::directoryRefused:
      return userOf(host) + " may not " + (call.forWriting ? "write in" : "search") +
             " the directory that holds it";
  }
  return std::nullopt;
}

// One row of the table: an error, in a step or in any, and what it means.
struct CauseRow {
  ErrorNumber error;
  std::optional<RunStep> step;
  const char* why;
};

constexpr CauseRow kCauses[] = {
    {errors::kOverflow, RunStep::readingConfig,
     "a value is out of range: the width on line 6 must be at most 32767"},
    {errors::kOutOfStringSpace, std::nullopt,
     "the program's text storage ran out: the width on line 6 of MORVAL.CFG or a list line is "
     "too long"},
    {errors::kDiskFull, std::nullopt, "the disk is full"},
    {errors::kTooManyFiles, std::nullopt, "no more files can be opened, or the directory is full"},
    {errors::kPathFileAccessError, std::nullopt,
     "access refused: the file or its directory is read-only or not permitted to this user"},
    {errors::kBadFileName, std::nullopt,
     "the name is not a DOS name (at most eight characters, a dot and three more, per part)"},
    {errors::kIllegalFunctionCall, RunStep::startingUp,
     "the display has no page to keep the user's screen in (MORVAL_VIDEO=mda or hercules); "
     "a run needs one with at least three pages, such as vga"},
    {errors::kIllegalFunctionCall, RunStep::replacingHeader,
     "the framed info line would be longer than a line may be (32,767 characters): the width "
     "on line 6 of MORVAL.CFG is too large for a line"},
    {errors::kOutOfMemory, std::nullopt,
     "there was not enough memory to start the command interpreter"},
    {errors::kDiskNotReady, std::nullopt, "the drive is not ready"},
    {errors::kDiskMediaError, std::nullopt, "the disk cannot be read"},
    {errors::kDeviceIoError, std::nullopt, "the device failed (an input or output error)"},
};

// The errors of a file the host would not give: the host may know why.
bool isRefusal(const FailureFacts& facts) {
  switch (facts.error) {
    case errors::kFileNotFound:
    case errors::kPathNotFound:
    case errors::kPermissionDenied:
    case errors::kPathFileAccessError:
    case errors::kDeviceUnavailable:
    case errors::kBadFileName:
      return facts.lastCall.extendedError != dos::kLockViolation;
    default:
      return false;
  }
}

constexpr const char* kInterpreterNotStarted =
    "the command interpreter could not be started (leave COMSPEC unset for the built-in one)";

// A file that ran out before the step had what it needs, because another
// program was writing it while the run read it (copying a list over it
// cuts it to nothing first).
bool ranOutWhileChanged(const FailureFacts& facts, DosFiles& files) {
  return facts.error == errors::kInputPastEndOfFile && !facts.lastReadPath.empty() &&
         files.unchangedSinceRead(facts.lastReadPath).error == dos::kChangedMeanwhile;
}

// A refused write or replace of a file that another user owns in a sticky
// directory: only they or root can clear the way.
std::optional<std::string> keptByItsOwner(const FailureFacts& facts, const HostNames& host,
                                          const std::string& dosPath) {
  if (facts.error != errors::kPathFileAccessError && facts.error != errors::kPermissionDenied)
    return std::nullopt;
  const FileCall& call = facts.lastCall;
  bool writes = call.forWriting || call.kind == Kind::copy || call.kind == Kind::remove;
  if (!writes || !host.stickyOwner || dosPath.empty()) return std::nullopt;
  std::optional<StickyFileOwner> owner = host.stickyOwner(dosPath);
  if (!owner) return std::nullopt;
  std::string uid = "uid " + std::to_string(owner->uid);
  std::string who = owner->name.empty() ? uid : "user " + owner->name + " (" + uid + ")";
  char mode[8];
  std::snprintf(mode, sizeof mode, "%o", owner->directoryMode);
  std::string why = "the file belongs to " + who + ", and in this directory (mode " + mode +
                    ", sticky) only a file's owner may replace or remove it: ";
  if (call.kind == Kind::copy)
    return why + "run morval as " + (owner->name.empty() ? uid : owner->name) + " or root";
  return why + (owner->name.empty() ? uid : owner->name) + " or root must remove it";
}

constexpr const char* kHeldOpen = "another program has the file open; run again later";

// What a rule is asked: the failure, the files it struck, the host's names
// and the DOS path of the file the line names.
struct Asked {
  const FailureFacts& facts;
  DosFiles& files;
  const HostNames& host;
  const std::string& dosPath;
};

using Why = std::optional<std::string>;

// Another program in the way, whatever error the refused call raised (a
// refused open of the list is 53 on a host that answers 21h itself).
Why changedMeanwhile(const Asked& a) {
  if (a.facts.lastCall.extendedError != dos::kChangedMeanwhile &&
      !ranOutWhileChanged(a.facts, a.files))
    return std::nullopt;
  auto earlier = a.facts.copiedOver.find(a.dosPath);
  return whyChangedMeanwhile(fileNameOf(a.dosPath), a.facts.hostRefusal,
                             earlier == a.facts.copiedOver.end() ? "" : earlier->second);
}

Why areaLocked(const Asked& a) {
  if (a.facts.lastCall.extendedError != dos::kLockViolation) return std::nullopt;
  return "the area is locked by " + a.host.areaHolder.value_or("a program this host cannot name") +
         (a.facts.lockWaitEnded ? ", and the wait for it was ended by Ctrl-C"
                                : ", and the wait for it ran out");
}

Why ownedInStickyDirectory(const Asked& a) { return keptByItsOwner(a.facts, a.host, a.dosPath); }

// Every name in the area is relative to it: past MORVAL.CFG, nothing else
// can be the cause.
Why workingDirectoryWithoutDosName(const Asked& a) {
  if (!a.host.workingDirectoryWithoutDosName || a.facts.step.step == RunStep::readingConfig)
    return std::nullopt;
  return "the working directory " + *a.host.workingDirectoryWithoutDosName +
         " cannot be reached by a DOS name (the file system gives it no short name, and the "
         "short form of its long name is another folder's or has letters code page 437 "
         "lacks); map a drive letter to it (MORVAL_DRIVE_<LETTER>=<directory>) and start "
         "morval there";
}

// A quote the command line left in the directory's name.
Why quoteInName(const Asked& a) {
  if (a.dosPath.find('"') == std::string::npos) return std::nullopt;
  return "the name holds a double quote, which no DOS name may hold; on the command line, "
         "quotes go around the whole directory (\"C:\\My BBS\\CFG\")";
}

Why hostsOwnRefusal(const Asked& a) {
  if (!isRefusal(a.facts) || !a.host.refusalOf) return std::nullopt;
  std::string refusal = a.host.refusalOf(a.dosPath);
  if (refusal.empty()) return std::nullopt;
  return refusal;
}

Why hostFaultOfTheCall(const Asked& a) {
  if (!lastCallIsTheSubject(a.facts)) return std::nullopt;
  return whyTheHostRefused(a.facts.lastCall, a.host, a.dosPath);
}

Why interpreterNotStarted(const Asked& a) {
  if (a.facts.error != errors::kIllegalFunctionCall || !a.facts.step.interpreterNotStarted)
    return std::nullopt;
  return kInterpreterNotStarted;
}

Why infoLineMisplaced(const Asked& a) {
  const StepNote& step = a.facts.step;
  if (step.step != RunStep::placingInfoLine || a.facts.error != errors::kPathFileAccessError)
    return std::nullopt;
  return whyTheInfoLineIsMisplaced(
      step.infoLineNumber, step.line, step.lineText,
      [&](const std::string& dosText) { return shownDosText(a.host, dosText); });
}

Why rewriteWouldDamage(const Asked& a) {
  if (a.facts.step.step != RunStep::checkingList) return std::nullopt;
  std::optional<ListForm> form = listFormOfFile(a.files, a.dosPath);
  if (!form || !form->damagedByRewrite()) return std::nullopt;
  return whyTheRewriteWouldDamage(*form, a.host, a.dosPath);
}

Why fileMissing(const Asked& a) {
  if (a.facts.error != errors::kFileNotFound) return std::nullopt;
  return withMapping("the file does not exist", a.host, a.dosPath);
}

Why directoryMissing(const Asked& a) {
  if (a.facts.error != errors::kPathNotFound) return std::nullopt;
  return withMapping("its directory does not exist", a.host, a.dosPath);
}

Why fileTooShort(const Asked& a) {
  if (a.facts.error != errors::kInputPastEndOfFile) return std::nullopt;
  return whyTooShort(a.facts, a.files, a.host, a.dosPath);
}

Why workingDirectoryOffDrives(const Asked& a) {
  if (a.facts.error != errors::kDeviceUnavailable || !a.host.workingDirectoryOffDrives)
    return std::nullopt;
  return "the working directory " + *a.host.workingDirectoryOffDrives + " is on no mapped drive (" +
         (a.host.driveMapping ? a.host.driveMapping("C:") : std::string()) +
         "); start morval in a directory under a mapped drive, or map one with "
         "MORVAL_DRIVE_<LETTER>=<directory>";
}

Why driveNotMapped(const Asked& a) {
  if (a.facts.error != errors::kDeviceUnavailable) return std::nullopt;
  return "the drive is not mapped (map it with MORVAL_DRIVE_<LETTER>=<directory>) or the name "
         "is a device";
}

// Whatever error the refused call raised (an open refused with the
// sharing violation's own code is 53, not 70), and whatever the file the
// call could not read holds.
Why heldOpen(const Asked& a) {
  if (a.facts.lastCall.extendedError != dos::kSharingViolation) return std::nullopt;
  return kHeldOpen;
}

Why writeProtected(const Asked& a) {
  if (a.facts.error != errors::kPermissionDenied) return std::nullopt;
  return "refused: the disk, the directory or the file is write-protected or read-only";
}

Why areaRefused(const Asked& a) {
  if (a.facts.error != errors::kPathFileAccessError || !a.host.areaRefusal) return std::nullopt;
  return *a.host.areaRefusal;
}

Why copyRefusedByHost(const Asked& a) {
  if (a.facts.error != errors::kPathFileAccessError || a.facts.lastCall.kind != Kind::copy ||
      !a.facts.hostRefusal)
    return std::nullopt;
  return whyHostRefused(*a.facts.hostRefusal);
}

Why bytesAfterEndMark(const Asked& a) {
  if (a.facts.error != errors::kPathFileAccessError || a.facts.lastCall.kind != Kind::copy)
    return std::nullopt;
  std::optional<long long> mark = endMarkBeforeData(a.files, a.facts.lastCall.path);
  if (!mark) return std::nullopt;
  return "the file holds bytes after its end-of-file mark (1Ah at byte " +
         std::to_string(*mark + 1) +
         "), which the rewrite would lose; the file is kept as it is: remove the mark or the "
         "bytes after it";
}

Why causeOfTheError(const Asked& a) {
  for (const CauseRow& row : kCauses)
    if (row.error == a.facts.error && (!row.step || *row.step == a.facts.step.step)) return row.why;
  return std::nullopt;
}

// The rules in the order they are asked: the first that knows the cause
// tells it.
constexpr Why (*kWhyRules[])(const Asked&) = {
    changedMeanwhile,
    areaLocked,
    ownedInStickyDirectory,
    workingDirectoryWithoutDosName,
    quoteInName,
    hostsOwnRefusal,
    hostFaultOfTheCall,
    heldOpen,
    interpreterNotStarted,
    infoLineMisplaced,
    rewriteWouldDamage,
    fileMissing,
    directoryMissing,
    fileTooShort,
    workingDirectoryOffDrives,
    driveNotMapped,
    writeProtected,
    areaRefused,
    copyRefusedByHost,
    bytesAfterEndMark,
    causeOfTheError,
};

std::string whyOf(const FailureFacts& facts, DosFiles& files, const HostNames& host,
                  const std::string& dosPath) {
  Asked asked{facts, files, host, dosPath};
  for (auto rule : kWhyRules)
    if (Why why = rule(asked)) return *why;
  return errorText(facts.error) + " (run-time error " + std::to_string(facts.error) + ")";
}

std::string doingOf(const FailureFacts& facts, bool fromCall) {
  if (!fromCall) return "reading";
  switch (facts.lastCall.kind) {
    case Kind::copy:
      return "replacing";
    case Kind::remove:
      return "deleting";
    default:
      return facts.lastCall.forWriting ? "writing" : "reading";
  }
}

// The step names a file as the program does; the calls have its full path.
std::string fullDosPathOf(const std::string& dosPath, const FailureFacts& facts) {
  if (!dosPath.empty()) return dosPath;
  if (facts.error == errors::kInputPastEndOfFile && !facts.lastReadPath.empty())
    return facts.lastReadPath;
  return facts.step.dosPath;
}

}  // namespace

std::string shownDosText(const HostNames& host, const std::string& dosText) {
  return host.dosText ? host.dosText(dosText) : dosText;
}

std::string describeListChange(const CopyNote& note) {
  return whyChangedMeanwhile(fileNameOf(note.dosPath), note, note.earlierSource);
}

bool anotherProgramInTheWay(const FailureFacts& facts, DosFiles& files) {
  std::uint16_t why = facts.lastCall.extendedError;  // of a failed call only
  return why == dos::kLockViolation || why == dos::kChangedMeanwhile ||
         why == dos::kSharingViolation || ranOutWhileChanged(facts, files);
}

std::string describeFailure(const FailureFacts& facts, DosFiles& files, const HostNames& host) {
  // The interpreter's own words, not what DOS folds its status into.
  if (facts.step.commandFailed && host.interpreterEnd) return *host.interpreterEnd;
  bool fromCall = lastCallIsTheSubject(facts);
  std::string dosPath = fullDosPathOf(fromCall ? facts.lastCall.path : "", facts);
  if (dosPath.empty()) return whyOf(facts, files, host, dosPath);
  // A refused area refuses whichever of its files the run touched first:
  // the line names the lock file beside it.
  if (host.areaRefusal) {
    std::string lockFile =
        dosPath.substr(0, dosPath.find_last_of("\\:") + 1) + area_lock::kLockFileName;
    std::string hostPath = host.hostPath ? host.hostPath(lockFile) : "";
    return "locking " + shownDosText(host, lockFile) +
           (hostPath.empty() ? "" : " (" + hostPath + ")") + ": " + *host.areaRefusal;
  }
  std::string line = doingOf(facts, fromCall) + " " + shownDosText(host, dosPath);
  std::string hostPath = host.hostPath ? host.hostPath(dosPath) : "";
  if (!hostPath.empty()) line += " (" + hostPath + ")";
  if (fromCall && facts.lastCall.kind == Kind::copy)
    line += " with " + shownDosText(host, facts.lastCall.sourcePath);
  return line + ": " + whyOf(facts, files, host, dosPath);
}

}  // namespace morval
