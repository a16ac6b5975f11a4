// The DOS system calls on a POSIX host. The command tail is built from the
// program's arguments the way DOS would have stored it; the date is the
// host's local date; the standard handles are file descriptors 0 and 1, a
// terminal standing for the console.
// A command goes to the host program that COMSPEC names, or, when the
// environment names none, to the built-in interpreter over the DosFiles.
// The return code of a host program is its exit status (FFh when a signal
// ended it); after a COPY of two files that it reports done, files of
// different sizes make it 1, so that a copy that did not happen is seen.
#pragma once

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
};

// The tail DOS stores for these arguments: each behind one blank, at most
// 126 characters, then CR.
std::string dosCommandTail(int argc, const char* const* argv);

}  // namespace morval
