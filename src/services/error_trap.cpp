/*
 * Carries a raised error from the failing call to the end of the run. raiseError records the
 * number and place in the runtime's trap state, then throws TrapEntry if a trap can take the error
 * and FatalStop if not. runProgram catches both: the first leads to the trap target, the second to
 * a printed report. Either way runEnding then runs the closing and restoring steps and throws
 * ProgramExit, which runProgram absorbs.
 */
#include "services/error_trap.h"

#include <cstdio>
#include <vector>

#include "platform/dos_files.h"
#include "platform/dos_system.h"
#include "services/runtime.h"

namespace morval {

namespace {

ErrorTrapState& state() { return runtime().trap; }

// Numbers from here up are reported without a place, and the run then ends without the key prompt
// or the restoring steps.
constexpr ErrorNumber kFirstStartupCode = errors::kRequiresDos210;

// Other numbers, such as the arena error 9803h, pass by a set trap and are fatal.
bool isOrdinary(ErrorNumber n) { return n >= 1 && n <= 255; }

// A step added twice keeps its first position and runs once per pass, so modules can register
// without checking.
void addOnce(std::vector<Procedure>& steps, Procedure step) {
  for (Procedure known : steps)
    if (known == step) return;
  steps.push_back(step);
}

// The place of a raise: the source file as the segment, its line as the
// offset. A file name hashes to the same segment in every build.
FailPlace placeOf(RaiseSite where) {
  // FNV-1a over the base name alone, so "src/services/a.cpp" and "a.cpp" give the same segment
  // wherever the build ran.
  std::uint32_t hash = 2166136261u;
  const char* name = where.file;
  for (const char* p = name; *p != '\0'; ++p)
    if (*p == '/' || *p == '\\') name = p + 1;
  for (const char* p = name; *p != '\0'; ++p)
    hash = (hash ^ static_cast<unsigned char>(*p)) * 16777619u;
  // Folds the upper half of the hash into the lower 16 bits; a line number above 65535 wraps.
  return {static_cast<std::uint16_t>(hash ^ (hash >> 16)), static_cast<std::uint16_t>(where.line)};
}

void directOutput(const std::string& bytes) {
  for (char c : bytes) platform().system.directConsoleOutput(static_cast<std::uint8_t>(c));
}

std::string hex4(std::uint16_t value) {
  char digits[5];
  std::snprintf(digits, sizeof digits, "%04X", value);
  return digits;
}

void printFatalReport() {
  std::string report = "\r\n" + errorText(state().currentError);
  if (state().currentError < kFirstStartupCode) {
    report += " in ";
    report += "line ";
    report += "No line number in ";
    report += "module ";
    report += "MORVAL  ";
    report += " at address ";
    report += hex4(state().failPlace.segment) + ":" + hex4(state().failPlace.offset);
  }
  report += "\r\n";
  state().end = RunEnd::fatal;
  directOutput(report);
}

void returnPrompt() {
  DosSystem& dosSystem = platform().system;
  directOutput("\r\nHit any key to return to system");
  dosSystem.pause();
  dosSystem.flushAndWaitKey();
  directOutput("\r\n");
}

// The ending proper. A step that raises here (the trap no longer takes
// anything) prints its fatal report, and the ending starts again from the
// top, as the report's own ending does; closing steps free what they fail
// on, so a second round finishes the job. A restoring step runs once.
void endingSequence() {
  // Makes an error raised by a step a FatalStop. runEnding catches nothing else, so a TrapEntry
  // would escape the ending.
  state().inTrap = true;
  for (Procedure step : state().closingSteps) step();
  if (state().currentError < kFirstStartupCode) {
    // An orderly end has currentError 0 and does not wait. If a closing step failed in an earlier
    // round, its number is still here and the prompt appears.
    if (state().currentError != 0 && !state().stdinRedirected && !state().stdoutRedirected)
      returnPrompt();
    // The counter moves on before the step is called, so a step that raises counts as run. With
    // three steps and a failure in the second, the next round runs just the third.
    while (state().restoringStepsRun < state().restoringSteps.size())
      state().restoringSteps[state().restoringStepsRun++]();
  }
}

[[noreturn]] void runEnding() {
  // The limit keeps a step that fails on each round from holding the program forever; after 16
  // rounds it exits regardless.
  for (int round = 0; round < 16; ++round) {
    try {
      endingSequence();
      break;
    } catch (const FatalStop&) {
      printFatalReport();
    }
  }
  throw ProgramExit{};
}

// Runs inside runProgram's TrapEntry handler with inTrap set, so an error raised by the target
// becomes a FatalStop for the enclosing try, which reports it.
[[noreturn]] void enterTrapTarget() {
  state().trapTarget();
  endProgram();  // a target that returns ends the program all the same
}

}  // namespace

// A null target removes the trap. startRuntime clears it as well, so a target set by a start step
// does not last into the main procedure.
void setErrorTrap(Procedure target) { state().trapTarget = target; }

void raiseError(ErrorNumber n, const char* file, unsigned line) {
  raiseError(n, RaiseSite{file, line});
}

// Never returns. The number and place are stored before the throw, because the handlers read them
// from the state, not from the exception.
void raiseError(ErrorNumber n, RaiseSite where) {
  state().currentError = n;
  state().failPlace = placeOf(where);
  if (isOrdinary(n) && state().trapTarget != nullptr && !state().inTrap) {
    state().inTrap = true;
    state().end = RunEnd::trapped;
    // Kept apart from currentError, which endProgram sets to 0, so the cause can still be asked
    // for after the run.
    state().trappedError = n;
    throw TrapEntry{};
  }
  throw FatalStop{};
}

RunEnd howRunEnded() { return state().end; }
ErrorNumber trappedError() { return state().trappedError; }
ErrorNumber currentError() { return state().currentError; }
FailPlace failPlace() { return state().failPlace; }
bool inTrap() { return state().inTrap; }

std::string errorText(ErrorNumber n) {
  struct Entry {
    ErrorNumber number;
    const char* text;
  };
  static constexpr Entry kTexts[] = {
      {errors::kIllegalFunctionCall, "Illegal function call"},
      {errors::kOverflow, "Overflow"},
      {errors::kOutOfMemory, "Out of memory"},
      {errors::kTypeMismatch, "Type mismatch"},
      {errors::kOutOfStringSpace, "Out of string space"},
      {errors::kStringFormulaTooComplex, "String formula too complex"},
      {errors::kDeviceTimeout, "Device timeout"},
      {errors::kDeviceFault, "Device fault"},
      {errors::kOutOfPaper, "Out of paper"},
      {errors::kBadFileNameOrNumber, "Bad file name or number"},
      {errors::kFileNotFound, "File not found"},
      {errors::kBadFileMode, "Bad file mode"},
      {errors::kFileAlreadyOpen, "File already open"},
      {errors::kDeviceIoError, "Device I/O error"},
      {errors::kDiskFull, "Disk full"},
      {errors::kInputPastEndOfFile, "Input past end of file"},
      {errors::kBadFileName, "Bad file name"},
      {errors::kTooManyFiles, "Too many files"},
      {errors::kDeviceUnavailable, "Device unavailable"},
      {errors::kPermissionDenied, "Permission denied"},
      {errors::kDiskNotReady, "Disk not ready"},
      {errors::kDiskMediaError, "Disk-media error"},
      {errors::kPathFileAccessError, "Path/File access error"},
      {errors::kPathNotFound, "Path not found"},
      {errors::kStringSpaceCorrupt, "String space corrupt"},
      {errors::kOutOfStackSpace, "Out of stack space"},
      {errors::kRequiresDos210, "Requires DOS 2.10 or later"},
      {errors::kStartupOutOfMemory, "Out of memory"},
      {errors::kArenaError, "DOS memory-arena error"},
      {errors::kFarHeapCorrupt, "Far heap corrupt"},
  };
  for (const Entry& entry : kTexts)
    if (entry.number == n) return entry.text;
  return "Unprintable error";
}

void noteRedirection(bool stdinRedirected, bool stdoutRedirected) {
  state().stdinRedirected = stdinRedirected;
  state().stdoutRedirected = stdoutRedirected;
}

void addStartStep(Procedure step) { addOnce(state().startSteps, step); }
void addClosingStep(Procedure step) { addOnce(state().closingSteps, step); }
void addRestoringStep(Procedure step) { addOnce(state().restoringSteps, step); }

// Clearing the error first makes this an orderly end: no key prompt, and the restoring steps run.
// It leaves by ProgramExit and does not return to its caller.
void endProgram() {
  state().currentError = 0;
  runEnding();
}

void startRuntime() {
  DosSystem& dosSystem = platform().system;
  std::uint16_t version = dosSystem.version();
  // The major version is in the high byte, so 020Ah below means 2.10. This exit skips the report
  // and the ending steps.
  if ((version >> 8) < 2) {
    state().end = RunEnd::fatal;  // the old terminate call, no message
    throw ProgramExit{};
  }
  if (version < 0x020A) raiseError(errors::kRequiresDos210);
  if (std::uint16_t failure = dosSystem.resizeMemory(); failure != 0)
    raiseError(failure == dos::kArenaTrashed ? errors::kArenaError : errors::kFarHeapCorrupt);
  for (Procedure step : state().startSteps) step();
  // Comes after the start steps, so the main procedure begins with no error and no trap whatever
  // they did.
  state().currentError = 0;
  state().inTrap = false;
  state().trapTarget = nullptr;
}

// Each path ends in a raise, so control never goes back to the failed call. Since raiseError
// throws, the cases below need no break after it.
void criticalErrorHandler(const CriticalError& failure, const char* file, unsigned line) {
  RaiseSite where{file, line};
  DosFiles& files = platform().files;
  bool dos3 = platform().system.version() >= 0x0300;
  // Asked first because the switch has no case for sharing and lock violations, which would
  // otherwise end as another error.
  if (dos3) {
    std::uint16_t extended = files.extendedError();
    if (extended == dos::kSharingViolation || extended == dos::kLockViolation)
      raiseError(errors::kPermissionDenied, where);
  }
  bool charDeviceFailure = failure.nonDisk && failure.charDevice;
  switch (failure.code) {
    case dos::kWriteProtected:
      // Must precede the raise, which leaves the function.
      files.diskReset();
      raiseError(errors::kPermissionDenied, where);
    case dos::kUnknownUnit:
      raiseError(errors::kDeviceUnavailable, where);
    case dos::kOutOfPaper:
      raiseError(errors::kOutOfPaper, where);
    case dos::kWriteFault:
      raiseError(errors::kDeviceFault, where);
    case dos::kDriveNotReady:
      raiseError(charDeviceFailure ? errors::kDeviceTimeout : errors::kDiskNotReady, where);
    case dos::kUnknownMedia:
      // A character device has no media to blame, so it falls to the device I/O error at the end.
      if (!charDeviceFailure) raiseError(errors::kDiskMediaError, where);
      break;
    default:
      break;
  }
  raiseError(errors::kDeviceIoError, where);
}

// The nesting decides who handles what: a TrapEntry is caught from the main procedure alone, a
// FatalStop also from startup and the trap target, and ProgramExit from all of these and both
// endings. The result is 0 however the run went; howRunEnded tells the difference.
int runProgram(Procedure mainProcedure) {
  try {
    try {
      startRuntime();
      try {
        mainProcedure();
        endProgram();
      } catch (const TrapEntry&) {
        enterTrapTarget();
      }
    } catch (const FatalStop&) {
      printFatalReport();
      // Called directly, not through endProgram, so the error number survives and the ending can
      // choose its prompt and steps by it.
      runEnding();
    }
  } catch (const ProgramExit&) {
  }
  return 0;
}

}  // namespace morval
