// The DOS system calls on a POSIX host. The command tail is built from the
// program's arguments the way DOS would have stored it; the date is the
// host's local date; the standard handles are file descriptors 0 and 1, a
// terminal standing for the console.
// A command goes to the host program that COMSPEC names, or, when the
// environment names none, to the built-in interpreter over the DosFiles.
// The return code of a host program is its exit status (FFh when a signal
// ended it); after a COPY of two files that it reports done, files that
// differ make it 1, so that a copy that did not happen is seen.
// What the host program writes on standard error is kept, for the cause
// line, not shown over the program's screen; a file named "NUL:" that a
// Unix shell made of the command's ">NUL:" is taken away again.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/host_dos_system.h"

namespace morval {

class HostSystem : public HostDosSystem {
 public:
  HostSystem(int argc, const char* const* argv, std::vector<std::string> environment,
             DosFiles& files, ScreenOutput screenOutput, KeyWait keyWait);

  // The host error of the first write to standard output that stored less
  // than it was given (0: none); a reader that went away is not one.
  int standardOutputError() const { return outputError_; }

  // How the last host program that did not do its command's job ended.
  struct ProgramEnd {
    std::string program;
    std::string commandLine;
    std::uint8_t returnCode = 0;  // its exit status, FFh for a signal
    bool copyNotDone = false;     // it said it was done, and the files differ
    std::string firstLine;        // the first line it wrote on standard error
  };
  const std::optional<ProgramEnd>& failedProgram() const { return failedProgram_; }

 private:
  bool isConsole(int handle) override;
  bool isCharacterDevice(int handle) override;
  void writeBytes(std::string_view bytes) override;
  std::optional<std::uint8_t> readByte() override;
  DosDate localDate() override;
  bool runsOnBuiltinInterpreter(const std::string& program) override;
  HostRun runHostProgram(const std::string& program, const std::string& commandLine) override;
  void sleepFor(std::chrono::milliseconds time) override;

  int outputError_ = 0;
  std::optional<ProgramEnd> failedProgram_;
};

// A Unix shell by its name (sh, bash, dash, ...): it gets the command line
// after -c, and knows no DOS command.
bool isPosixShell(const std::string& program);

// The tail DOS stores for these arguments: each behind one blank, at most
// 126 characters, then CR.
std::string dosCommandTail(int argc, const char* const* argv);

}  // namespace morval
