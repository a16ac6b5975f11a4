// The DOS system calls on Windows. The command tail is the text of the
// process's command line after the program's name, as DOS stored it (code
// page 437, at most 126 characters, then CR); the environment's strings are
// converted the same way; the date is the local date; the standard handles
// are the process's own.
//
// Commands: Windows always names an interpreter (COMSPEC, spelled in any
// letter case: wine spells it ComSpec), and it is cmd.exe, whose COPY is not
// atomic. So when the program asks for the DOS default "\COMMAND.COM", the
// interpreter is looked up without regard to case, as Windows does; when
// none is set or it is cmd.exe, the built-in interpreter carries out COPY and
// DEL (atomically, over the DosFiles). Any other program is started with
// CreateProcessW and "/C " and the command line, as the DOS program passed it.
//
// MORVAL_DOS_VERSION=major.minor and MORVAL_DATE=YYYY-MM-DD work as on the
// POSIX host.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dos_system.h"
#include "platform/glyph_encoding.h"

namespace morval {

class DosFiles;

class HostSystem : public DosSystem {
 public:
  using ScreenOutput = std::function<void(std::string_view)>;
  using KeyWait = std::function<void()>;

  // The command line as Windows gives it (GetCommandLineW) and the
  // environment as "NAME=value" strings.
  HostSystem(std::wstring_view commandLine, std::vector<std::wstring> environment, DosFiles& files,
             ScreenOutput screenOutput, KeyWait keyWait);

  std::uint16_t version() override { return version_; }
  std::uint16_t resizeMemory() override { return 0; }
  DosDate today() override;
  std::string commandTail() override { return tail_; }
  std::vector<std::string> environment() override { return environment_; }
  std::uint16_t execute(const std::string& program, const std::string& tail) override;
  std::uint8_t childReturnCode() override { return childCode_; }
  // How the bytes the program writes to a redirected standard output are
  // written: as they are (code page 437) by default.
  void setStandardOutputEncoding(GlyphEncoding encoding) { outputEncoding_ = std::move(encoding); }

  std::uint8_t breakChecking() override { return breakChecking_; }
  void setBreakChecking(std::uint8_t on) override { breakChecking_ = on; }

  std::uint16_t standardDeviceInfo(int handle) override;
  void writeStandardOutput(std::string_view bytes) override;
  std::optional<std::uint8_t> readStandardInput() override;

  void directConsoleOutput(std::uint8_t byte) override;
  void flushAndWaitKey() override;
  void pause() override;

 private:
  void consoleOutput(std::string_view bytes);
  std::uint16_t runHostProgram(const std::wstring& program, const std::string& commandLine);

  std::string tail_;
  std::vector<std::string> environment_;
  std::vector<std::wstring> wideEnvironment_;
  std::uint16_t version_;
  std::optional<DosDate> fixedDate_;
  DosFiles& files_;
  ScreenOutput screenOutput_;
  KeyWait keyWait_;
  std::uint8_t breakChecking_ = 0;
  std::uint8_t childCode_ = 0;  // the return code of the last command
  GlyphEncoding outputEncoding_ = GlyphEncoding::cp437Bytes();
};

// The tail DOS stores for a Windows command line: what follows the
// program's name (quoted or not), blanks and all, at most 126 characters,
// then CR.
std::string dosTailOfCommandLine(std::wstring_view commandLine);

// Whether an interpreter path names cmd.exe (any directory, any case,
// with or without ".exe").
bool namesCmdExe(std::wstring_view program);

}  // namespace morval
