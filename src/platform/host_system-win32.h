// The DOS system calls on Windows. The command tail is the text of the
// process's command line after the program's name, as DOS stored it (code
// page 437, at most 126 characters, then CR); the environment's strings are
// converted the same way; the date is the local date; the standard handles
// are the process's own, a console standing for DOS's.
//
// Commands: Windows always names an interpreter (COMSPEC, spelled in any
// letter case: wine spells it ComSpec), and it is cmd.exe, whose COPY is not
// atomic. So when the program asks for the DOS default "\COMMAND.COM", the
// interpreter is looked up without regard to case, as Windows does; when
// none is set or it is cmd.exe, the built-in interpreter carries out COPY and
// DEL (atomically, over the DosFiles). Any other program is started with
// CreateProcessW and "/C " and the command line, as the DOS program passed it.
//
// MORVAL_DOS_VERSION and MORVAL_DATE are looked up without regard to case,
// as Windows does.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/host_dos_system.h"

namespace morval {

class HostSystem : public HostDosSystem {
 public:
  // The command line as Windows gives it (GetCommandLineW) and the
  // environment as "NAME=value" strings.
  HostSystem(std::wstring_view commandLine, std::vector<std::wstring> environment, DosFiles& files,
             ScreenOutput screenOutput, KeyWait keyWait);

 private:
  bool isConsole(int handle) override;
  bool isCharacterDevice(int handle) override;
  void writeBytes(std::string_view bytes) override;
  std::optional<std::uint8_t> readByte() override;
  DosDate localDate() override;
  bool runsOnBuiltinInterpreter(const std::string& program) override;
  HostRun runHostProgram(const std::string& program, const std::string& commandLine) override;
  void sleepFor(std::chrono::milliseconds time) override;

  // The host program that carries out a command for this DOS program.
  std::wstring interpreterFor(const std::string& program) const;

  std::vector<std::wstring> wideEnvironment_;
};

// The tail DOS stores for a Windows command line: what follows the
// program's name (quoted or not), blanks and all, at most 126 characters,
// then CR.
std::string dosTailOfCommandLine(std::wstring_view commandLine);

// Whether an interpreter path names cmd.exe (any directory, any case,
// with or without ".exe").
bool namesCmdExe(std::wstring_view program);

}  // namespace morval
