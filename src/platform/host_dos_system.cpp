#include "platform/host_dos_system.h"

#include "platform/builtin_interpreter.h"
#include "platform/dos_codes.h"
#include "platform/host_settings.h"

namespace morval {

namespace {

constexpr std::size_t kMaxTailText = 126;
constexpr std::uint16_t kDefaultVersion = 0x0616;  // DOS 6.22
// The short wait before the return prompt.
constexpr std::chrono::milliseconds kPause{200};

}  // namespace

std::string dosTailOf(std::string_view text) {
  std::string tail(text.substr(0, kMaxTailText));
  return tail + '\r';
}

HostDosSystem::HostDosSystem(HostStart start, DosFiles& files, ScreenOutput screenOutput,
                             KeyWait keyWait)
    : tail_(std::move(start.tail)),
      environment_(std::move(start.environment)),
      version_(kDefaultVersion),
      files_(files),
      screenOutput_(std::move(screenOutput)),
      keyWait_(std::move(keyWait)) {
  if (start.versionSetting)
    version_ = parseDosVersion(*start.versionSetting).value_or(kDefaultVersion);
  if (start.dateSetting) fixedDate_ = parseFixedDate(*start.dateSetting);
}

void HostDosSystem::setStandardOutputForm(GlyphEncoding encoding, bool consoleTakesLines) {
  outputEncoding_ = std::move(encoding);
  consoleTakesLines_ = consoleTakesLines;
}

DosDate HostDosSystem::today() { return fixedDate_ ? *fixedDate_ : localDate(); }

std::uint16_t HostDosSystem::execute(const std::string& program, const std::string& tail) {
  std::string commandLine = commandLineOfTail(tail);
  childCode_ = 0;
  if (runsOnBuiltinInterpreter(program)) {
    childCode_ = runBuiltinCommand(commandLine, files_,
                                   [this](std::string_view bytes) { consoleOutput(bytes); });
    return 0;
  }
  HostRun run = runHostProgram(program, commandLine);
  childCode_ = run.returnCode;
  return run.dosError;
}

// A standard handle redirected to a file or pipe tells of a file on drive
// A; to another character device, of NUL.
std::uint16_t HostDosSystem::standardDeviceInfo(int handle) {
  if (!isConsole(handle))
    return isCharacterDevice(handle) ? dos::kNulDeviceWord : dos::kDiskFileDeviceWord;
  if (handle == 1 && consoleTakesLines_) return dos::kNulDeviceWord;
  return dos::kConsoleDeviceWord;
}

// DOS ignores a failed write to a standard handle, and so does the caller.
void HostDosSystem::writeStandardOutput(std::string_view bytes) {
  if (bytes.empty() || (quiet_ && !isConsole(1))) return;
  if (keepLines_ && !isConsole(1)) {
    keptLines_ += bytes;
    return;
  }
  lastOut_ = bytes.back();
  if (outputEncoding_.keepsBytes())
    writeBytes(bytes);
  else
    writeBytes(outputEncoding_.text(bytes));
}

// One byte per call, as DOS reads it: a command started later finds the
// input exactly where morval left it.
std::optional<std::uint8_t> HostDosSystem::readStandardInput() { return readByte(); }

void HostDosSystem::consoleOutput(std::string_view bytes) {
  if (screenOutput_ && isConsole(1))
    screenOutput_(bytes);
  else
    writeStandardOutput(bytes);
}

void HostDosSystem::directConsoleOutput(std::uint8_t byte) {
  char c = static_cast<char>(byte);
  consoleOutput(std::string_view(&c, 1));
}

// A redirected input has no typed-ahead keys to drop; the wait takes its
// next byte, as DOS's does.
void HostDosSystem::flushAndWaitKey() {
  if (keyWait_ && isConsole(0))
    keyWait_();
  else
    readByte();
}

void HostDosSystem::pause() { sleepFor(kPause); }

}  // namespace morval
