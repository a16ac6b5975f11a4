// Numbered run-time errors, the one error trap, start-up and the ending.
//
// No service returns an error code: every failure goes through raiseError,
// which either enters the armed trap target or prints the fatal report and
// ends the program. The program always ends with DOS return code 0; how the
// run ended (howRunEnded) is kept for a host that tells its caller.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace morval {

struct CriticalError;

// 1-255 ordinary (trappable); 9000h and above fatal; 0 no error.
using ErrorNumber = std::uint16_t;

namespace errors {
// Ordinary errors: a trap takes them.
constexpr ErrorNumber kIllegalFunctionCall = 5;
constexpr ErrorNumber kOverflow = 6;
constexpr ErrorNumber kOutOfMemory = 7;
constexpr ErrorNumber kTypeMismatch = 13;
constexpr ErrorNumber kOutOfStringSpace = 14;
constexpr ErrorNumber kStringFormulaTooComplex = 16;
constexpr ErrorNumber kDeviceTimeout = 24;
constexpr ErrorNumber kDeviceFault = 25;
constexpr ErrorNumber kOutOfPaper = 27;
constexpr ErrorNumber kBadFileNameOrNumber = 52;
constexpr ErrorNumber kFileNotFound = 53;
constexpr ErrorNumber kBadFileMode = 54;
constexpr ErrorNumber kFileAlreadyOpen = 55;
constexpr ErrorNumber kDeviceIoError = 57;
constexpr ErrorNumber kDiskFull = 61;
constexpr ErrorNumber kInputPastEndOfFile = 62;
constexpr ErrorNumber kBadFileName = 64;
constexpr ErrorNumber kTooManyFiles = 67;
constexpr ErrorNumber kDeviceUnavailable = 68;
constexpr ErrorNumber kPermissionDenied = 70;
constexpr ErrorNumber kDiskNotReady = 71;
constexpr ErrorNumber kDiskMediaError = 72;
constexpr ErrorNumber kPathFileAccessError = 75;
constexpr ErrorNumber kPathNotFound = 76;
// Fatal errors: the report, then the ending. From kRequiresDos210 on they
// strike at start-up, and the report gives no place.
constexpr ErrorNumber kStringSpaceCorrupt = 0x9000;
constexpr ErrorNumber kOutOfStackSpace = 0x9007;
constexpr ErrorNumber kRequiresDos210 = 0x9800;
constexpr ErrorNumber kStartupOutOfMemory = 0x9802;
constexpr ErrorNumber kArenaError = 0x9803;
constexpr ErrorNumber kFarHeapCorrupt = 0x9804;
}  // namespace errors

// Where the failing step is, printed by the fatal report as SSSS:OOOO.
struct FailPlace {
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;
};

// The place in the source that raised an error. Default arguments take it
// from the caller (__builtin_FILE and __builtin_LINE work in GCC, Clang and
// MSVC, with any standard library).
struct RaiseSite {
  const char* file = "";
  unsigned line = 0;
};
#define MORVAL_HERE \
  ::morval::RaiseSite { __builtin_FILE(), static_cast<unsigned>(__builtin_LINE()) }

using Procedure = void (*)();

// Control transfers of the error discipline. They are thrown, never caught
// by the services: only the frame in runProgram takes them.
struct TrapEntry {};    // an ordinary error taken by the armed trap
struct FatalStop {};    // an error no trap takes: fatal report, then the ending
struct ProgramExit {};  // the process ends

void setErrorTrap(Procedure target);
[[noreturn]] void raiseError(ErrorNumber n, const char* file = __builtin_FILE(),
                             unsigned line = __builtin_LINE());
[[noreturn]] void raiseError(ErrorNumber n, RaiseSite where);

// How a run ended: its work done, in the trap target (the help screen), or
// with the fatal report (also a start-up that could not go on).
enum class RunEnd { completed, trapped, fatal };
RunEnd howRunEnded();
// The ordinary error the trap took, 0 when it took none.
ErrorNumber trappedError();

ErrorNumber currentError();
FailPlace failPlace();
bool inTrap();
std::string errorText(ErrorNumber n);

// The console notes at start-up whether the standard handles are
// redirected; the ending shows the return prompt only when neither is.
void noteRedirection(bool stdinRedirected, bool stdoutRedirected);

// Each registers a step once (a second registration of the same step is
// ignored); steps of one kind run in the order they were registered.
void addStartStep(Procedure step);
void addClosingStep(Procedure step);
void addRestoringStep(Procedure step);

// The normal end: closing steps, restoring steps, return code 0.
[[noreturn]] void endProgram();

// Start-up: DOS version, memory, the start steps. Run by runProgram.
void startRuntime();

// The interrupt 24h handler: turns a critical error that struck inside a
// DOS call into the run-time error the failing operation raises.
[[noreturn]] void criticalErrorHandler(const CriticalError& failure,
                                       const char* file = __builtin_FILE(),
                                       unsigned line = __builtin_LINE());

// The trap's state in a run: kept by the runtime (services/runtime.h).
struct ErrorTrapState {
  ErrorNumber currentError = 0;
  bool inTrap = false;
  Procedure trapTarget = nullptr;
  FailPlace failPlace;
  bool stdinRedirected = false;
  bool stdoutRedirected = false;
  std::vector<Procedure> startSteps;
  std::vector<Procedure> closingSteps;
  std::vector<Procedure> restoringSteps;
  std::size_t restoringStepsRun = 0;
  RunEnd end = RunEnd::completed;
  ErrorNumber trappedError = 0;
};

// Runs start-up and the main procedure under the error discipline, and
// every way of ending; returns the process's return code, always 0.
int runProgram(Procedure mainProcedure);

}  // namespace morval
