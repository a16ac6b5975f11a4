// The DOS system calls on a POSIX host. The command tail is built from the
// program's arguments the way DOS would have stored it; the date is the
// host's local date; the standard handles are file descriptors 0 and 1.
// A command goes to the host program that COMSPEC names, or, when the
// environment names none, to the built-in interpreter over the DosFiles.
// The return code of a host program is its exit status (FFh when a signal
// ended it); after a COPY of two files that it reports done, files of
// different sizes make it 1, so that a copy that did not happen is seen.
//
// MORVAL_DOS_VERSION=major.minor in the environment makes version() report
// another DOS (2.0, 2.10, ...), so that the start-up checks can be seen.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_system.h"
#include "platform/glyph_encoding.h"

namespace morval {

class DosFiles;

class HostSystem : public DosSystem {
 public:
  // Writes interpreter and direct console output on the screen; used when
  // standard output is a terminal.
  using ScreenOutput = std::function<void(std::string_view)>;
  // Waits for one key press; used when standard input is a terminal.
  using KeyWait = std::function<void()>;

  HostSystem(int argc, const char* const* argv, std::vector<std::string> environment,
             DosFiles& files, ScreenOutput screenOutput, KeyWait keyWait);

  // How lines written on standard output are encoded (code page 437 bytes
  // unless set), and whether a terminal there takes them as plain lines:
  // one that cannot draw a screen counts as a device other than the
  // console, as a redirected handle does.
  void setStandardOutputForm(GlyphEncoding encoding, bool terminalTakesLines);

  std::uint16_t version() override { return version_; }
  std::uint16_t resizeMemory() override { return 0; }
  DosDate today() override;
  std::string commandTail() override { return tail_; }
  std::vector<std::string> environment() override { return environment_; }
  std::uint16_t execute(const std::string& program, const std::string& tail) override;
  std::uint8_t childReturnCode() override { return childCode_; }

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
  std::uint16_t runHostProgram(const std::string& program, const std::string& commandLine);

  std::string tail_;
  std::vector<std::string> environment_;
  std::uint16_t version_;
  std::optional<DosDate> fixedDate_;  // MORVAL_DATE=YYYY-MM-DD
  DosFiles& files_;
  ScreenOutput screenOutput_;
  KeyWait keyWait_;
  std::uint8_t breakChecking_ = 0;
  GlyphEncoding outputEncoding_ = GlyphEncoding::cp437Bytes();
  bool terminalTakesLines_ = false;
  std::uint8_t childCode_ = 0;
};

// The tail DOS stores for these arguments: each behind one blank, at most
// 126 characters, then CR.
std::string dosCommandTail(int argc, const char* const* argv);

}  // namespace morval
