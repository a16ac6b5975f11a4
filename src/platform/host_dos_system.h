// The DOS system calls as every host gives them. The rules are DOS's and
// the same on every host; a host adds only its raw calls: whether a
// standard handle is its terminal or console, or another character device,
// one byte in, bytes out, the local date, starting a host program and
// waiting for it, and sleeping.
//
// The console: interpreter output and direct console output go to the
// screen while standard output is the terminal or console, else to
// standard output, as DOS's CON would be redirected; a key wait waits for a
// key while standard input is one, else it takes the input's next byte.
// Standard output gets the bytes in the encoding set for it.
//
// MORVAL_DOS_VERSION=major.minor makes version() report another DOS (2.0,
// 2.10, ...), so that the start-up checks can be seen; MORVAL_DATE=
// YYYY-MM-DD fixes the date.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_system.h"
#include "platform/glyph_encoding.h"

namespace morval {

class DosFiles;

inline constexpr std::string_view kDosVersionSetting = "MORVAL_DOS_VERSION";
inline constexpr std::string_view kFixedDateSetting = "MORVAL_DATE";
// The program DOS runs for a command: the interpreter of its own.
inline constexpr std::string_view kDosDefaultInterpreter = "\\COMMAND.COM";

// The tail DOS stores for the text that followed the program's name: at
// most 126 characters, then CR.
std::string dosTailOf(std::string_view text);

// What a host found when the run began.
struct HostStart {
  std::string tail;                      // as DOS stores it
  std::vector<std::string> environment;  // as DOS strings, in order
  std::optional<std::string> versionSetting;
  std::optional<std::string> dateSetting;
};

// How a host program ended: a DOS error (and return code 0) when it could
// not start, else 0 and its return code.
struct HostRun {
  std::uint16_t dosError = 0;
  std::uint8_t returnCode = 0;
};

class HostDosSystem : public DosSystem {
 public:
  // Writes interpreter and direct console output on the screen; used when
  // standard output is the terminal or console.
  using ScreenOutput = std::function<void(std::string_view)>;
  // Waits for one key press; used when standard input is the terminal or
  // console.
  using KeyWait = std::function<void()>;

  // How lines written on standard output are encoded (code page 437 bytes
  // unless set), and whether a terminal or console there takes them as
  // plain lines: one that cannot draw a screen counts as a device other
  // than the console, as a redirected handle does.
  void setStandardOutputForm(GlyphEncoding encoding, bool consoleTakesLines = false);
  // -q: a redirected standard output gets none of the program's lines.
  void leaveLinesOffRedirectedOutput() { quiet_ = true; }
  // --json: a redirected standard output gets none of the program's lines
  // either; they are kept, as the program wrote them, for the run's record.
  void keepLinesOfRedirectedOutput() { keepLines_ = true; }
  const std::string& keptLines() const { return keptLines_; }
  // Whether what the program wrote on standard output ends a line (or is
  // nothing), so that a line added after the run starts on a line of its own.
  bool standardOutputEndsLine() const { return lastOut_ == '\n'; }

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

 protected:
  HostDosSystem(HostStart start, DosFiles& files, ScreenOutput screenOutput, KeyWait keyWait);

 private:
  // The host's raw calls. Handles are 0 (input) and 1 (output).
  virtual bool isConsole(int handle) = 0;
  virtual bool isCharacterDevice(int handle) = 0;
  // All of the bytes, or as many as go before a failure.
  virtual void writeBytes(std::string_view bytes) = 0;
  // Nothing at the end of the input or on a failure.
  virtual std::optional<std::uint8_t> readByte() = 0;
  virtual DosDate localDate() = 0;
  // Whether this program's commands are the built-in interpreter's.
  virtual bool runsOnBuiltinInterpreter(const std::string& program) = 0;
  virtual HostRun runHostProgram(const std::string& program, const std::string& commandLine) = 0;
  virtual void sleepFor(std::chrono::milliseconds time) = 0;

  void consoleOutput(std::string_view bytes);

  std::string tail_;
  std::vector<std::string> environment_;
  std::uint16_t version_;
  std::optional<DosDate> fixedDate_;
  DosFiles& files_;
  ScreenOutput screenOutput_;
  KeyWait keyWait_;
  std::uint8_t breakChecking_ = 0;
  std::uint8_t childCode_ = 0;  // the return code of the last command
  GlyphEncoding outputEncoding_ = GlyphEncoding::cp437Bytes();
  bool consoleTakesLines_ = false;
  bool quiet_ = false;
  bool keepLines_ = false;
  std::string keptLines_;
  char lastOut_ = '\n';
};

// The screen output and key wait of a host's terminal or console session
// (anything with writeDirect and flushAndWaitKey), for as long as the
// session is open: once it is closed, output and waits do nothing.
template <class Session>
HostDosSystem::ScreenOutput screenOutputOf(const std::unique_ptr<Session>& session) {
  return [&session](std::string_view bytes) {
    if (session)
      for (char c : bytes) session->writeDirect(static_cast<std::uint8_t>(c));
  };
}

template <class Session>
HostDosSystem::KeyWait keyWaitOf(const std::unique_ptr<Session>& session) {
  return [&session] {
    if (session) session->flushAndWaitKey();
  };
}

}  // namespace morval
