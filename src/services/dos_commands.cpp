#include "services/dos_commands.h"

#include <string>
#include <vector>

#include "platform/dos_files.h"
#include "platform/dos_names.h"
#include "platform/dos_system.h"
#include "services/console.h"
#include "services/error_trap.h"
#include "services/operator_notes.h"
#include "services/runtime.h"

namespace morval {

namespace {

constexpr int kMaxTailLength = 126;
constexpr int kMaxCommandLength = 124;

// Only a-z change: code-page letters above 7Fh are left alone, as DOS's
// own upper-casing of a tail does not know them.
std::string cleanedTail(const std::string& stored) {
  std::size_t at = 0;
  while (at < stored.size() && stored[at] == ' ') ++at;
  std::string tail;
  for (; at < stored.size() && tail.size() < kMaxTailLength; ++at) {
    char c = stored[at];
    if (c == '\r' || c == '\0') break;
    tail.push_back(upperDosLetter(c));
  }
  return tail;
}

std::string twoDigits(int value) {
  int digits = value < 0 ? 0 : value % 100;
  return {static_cast<char>('0' + digits / 10), static_cast<char>('0' + digits % 10)};
}

// An empty command line gives an empty tail, and the interpreter then
// runs interactively.
std::string interpreterTail(const text& commandLine) {
  if (commandLine.empty()) return std::string("\0\r", 2);
  std::string tail(1, static_cast<char>(3 + commandLine.length()));
  tail += "/C ";
  tail += commandLine.bytes();
  tail += '\r';
  return tail;
}

// The prefix is matched byte for byte: "comspec=" in lower case is some
// other variable as far as DOS is concerned.
std::string interpreterPath() {
  return environmentValue(platform().system.environment(), "COMSPEC").value_or("\\COMMAND.COM");
}

void reclaimMemory() {
  std::uint16_t error = platform().system.resizeMemory();
  if (error == dos::kArenaTrashed) raiseError(errors::kArenaError);
  if (error != 0) raiseError(errors::kFarHeapCorrupt);
}

// The return code of a command that did not do its job, as the DOS error
// of the call that failed (13h and up for a critical error): the error a
// program meeting that failure itself would have raised. A host program's
// own exit status has no such meaning and is a path/file access error.
ErrorNumber errorOfReturnCode(std::uint8_t code) {
  using dos::extendedErrorOfCritical;
  switch (code) {
    case dos::kFileNotFound:
      return errors::kFileNotFound;
    case dos::kPathNotFound:
      return errors::kPathNotFound;
    case dos::kNoFreeHandle:
    case dos::kDirectoryFull:
      return errors::kTooManyFiles;
    case dos::kSharingViolation:
    case dos::kLockViolation:
    case dos::kChangedMeanwhile:
    case extendedErrorOfCritical(dos::kWriteProtected):
      return errors::kPermissionDenied;
    case dos::kDiskFull:
      return errors::kDiskFull;
    case extendedErrorOfCritical(dos::kDriveNotReady):
      return errors::kDiskNotReady;
    case extendedErrorOfCritical(dos::kUnknownMedia):
      return errors::kDiskMediaError;
    default:
      if (code > dos::kFirstCriticalExtendedError && code <= dos::kLastCriticalExtendedError)
        return errors::kDeviceIoError;
      return errors::kPathFileAccessError;
  }
}

}  // namespace

text commandTail() { return text::result(cleanedTail(platform().system.commandTail())); }

// Years outside 1980-2099 cannot come from DOS, but a host clock can give
// them; their own century digits keep the text true and ten characters long.
text todayText() {
  DosDate date = platform().system.today();
  int year = date.year < 0 ? 0 : date.year % 10000;
  return text::result(twoDigits(date.month) + "-" + twoDigits(date.day) + "-" +
                      twoDigits(year / 100) + twoDigits(year % 100));
}

// A command that did not do its job (a copy that copied nothing or could
// not replace its destination, a delete refused) ends the run like any
// failing call: otherwise the run would report an update the list does not
// hold. A delete of a file that is not there has done its job.
void runCommand(const text& commandLine) {
  if (commandLine.length() > kMaxCommandLength) raiseError(errors::kIllegalFunctionCall);
  std::string tail = interpreterTail(commandLine);
  std::string program = interpreterPath();

  consoleBeforeCommand();
  std::uint16_t failure = platform().system.execute(program, tail);
  reclaimMemory();
  consoleAfterCommand();

  if (failure == dos::kNotEnoughMemory) raiseError(errors::kOutOfMemory);
  if (failure != 0) {
    noteInterpreterNotStarted();
    raiseError(errors::kIllegalFunctionCall);
  }
  std::uint8_t code = platform().system.childReturnCode();
  if (code != 0) {
    noteCommandFailed();
    raiseError(errorOfReturnCode(code));
  }
}

}  // namespace morval
