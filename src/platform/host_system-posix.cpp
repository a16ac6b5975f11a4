#include "platform/host_system-posix.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <thread>

#include "platform/builtin_interpreter.h"
#include "platform/dos_codes.h"
#include "platform/dos_files.h"
#include "platform/dos_names.h"
#include "platform/host_settings.h"
#include "platform/write_all-posix.h"

namespace morval {

namespace {

constexpr std::size_t kMaxTailText = 126;
constexpr std::uint16_t kDefaultVersion = 0x0616;  // DOS 6.22
constexpr std::string_view kVersionSetting = "MORVAL_DOS_VERSION";
constexpr std::string_view kDateSetting = "MORVAL_DATE";
constexpr std::string_view kDefaultInterpreter = "\\COMMAND.COM";

// Device words as DOS gives them: the console (character device, console
// input and output, special, not at end), the NUL device (character, not
// the console) and a file on drive A (bit 7 clear).
constexpr std::uint16_t kDiskFile = 0x0000;

std::string baseName(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool isPosixShell(const std::string& program) {
  std::string name = baseName(program);
  return name == "sh" || name == "bash" || name == "dash" || name == "zsh" || name == "ksh" ||
         name == "ash";
}

std::vector<std::string> wordsOf(const std::string& line) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while ((at = line.find_first_not_of(" \t", at)) != std::string::npos) {
    std::size_t end = line.find_first_of(" \t", at);
    if (end == std::string::npos) end = line.size();
    words.push_back(line.substr(at, end - at));
    at = end;
  }
  return words;
}

// A shell takes the line whole with -c; any other interpreter is called
// the DOS way, with /C and the line's words. Without a line the
// interpreter runs on its own, as DOS's does with an empty tail.
std::vector<std::string> interpreterArguments(const std::string& program,
                                              const std::string& commandLine) {
  std::vector<std::string> arguments{program};
  if (commandLine.empty()) return arguments;
  if (isPosixShell(program)) {
    arguments.push_back("-c");
    arguments.push_back(commandLine);
    return arguments;
  }
  arguments.push_back("/C");
  for (std::string& word : wordsOf(commandLine)) arguments.push_back(std::move(word));
  return arguments;
}

std::vector<char*> pointersTo(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

std::uint16_t dosErrorOfSpawn(int error) {
  switch (error) {
    case 0:
      return 0;
    case ENOENT:
      return dos::kFileNotFound;
    case ENOTDIR:
      return dos::kPathNotFound;
    case ENOMEM:
    case E2BIG:
      return dos::kNotEnoughMemory;
    case EACCES:
    case EPERM:
      return dos::kAccessDenied;
    case ENOEXEC:
      return 11;  // invalid format
    default:
      return 0x1F;  // general failure
  }
}

// While a command runs, Ctrl-C and Ctrl-\ are the command's: morval ignores
// them. The command starts with every signal at its default action, also
// those morval ignores for itself (a broken pipe, the file-size limit).
class SignalsLeftToChild {
 public:
  SignalsLeftToChild() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &oldInterrupt_);
    sigaction(SIGQUIT, &ignore, &oldQuit_);
  }
  ~SignalsLeftToChild() {
    sigaction(SIGINT, &oldInterrupt_, nullptr);
    sigaction(SIGQUIT, &oldQuit_, nullptr);
  }
  SignalsLeftToChild(const SignalsLeftToChild&) = delete;
  SignalsLeftToChild& operator=(const SignalsLeftToChild&) = delete;

  void prepare(posix_spawnattr_t& attributes) const {
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal : {SIGINT, SIGQUIT, SIGPIPE, SIGXFSZ}) sigaddset(&defaults, signal);
    sigset_t noneBlocked;
    sigemptyset(&noneBlocked);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &noneBlocked);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  }

 private:
  struct sigaction oldInterrupt_ {};
  struct sigaction oldQuit_ {};
};

constexpr std::uint8_t kEndedBySignal = 0xFF;
constexpr std::uint8_t kCopyNotDone = 1;

std::uint8_t waitFor(pid_t child) {
  int status = 0;
  while (waitpid(child, &status, 0) == -1) {
    if (errno != EINTR) return kEndedBySignal;
  }
  if (!WIFEXITED(status)) return kEndedBySignal;
  return static_cast<std::uint8_t>(WEXITSTATUS(status));
}

// A COPY of one file over another leaves the two of one size. The names
// are looked up as the program was given them; a name it found some other
// way (another letter case, a drive letter) is not checked.
bool copyLeftDifferentSizes(const std::string& commandLine) {
  std::vector<std::string> files;
  std::vector<std::string> words = wordsOf(commandLine);
  if (words.empty() || upperDosName(words.front()) != "COPY") return false;
  for (std::size_t i = 1; i < words.size(); ++i)
    if (words[i].front() != '>' && words[i].front() != '/') files.push_back(words[i]);
  struct stat source {
  }, destination{};
  if (files.size() != 2 || stat(files[0].c_str(), &source) != 0 ||
      stat(files[1].c_str(), &destination) != 0 || !S_ISREG(source.st_mode) ||
      !S_ISREG(destination.st_mode))
    return false;
  return source.st_size != destination.st_size;
}

}  // namespace

std::string dosCommandTail(int argc, const char* const* argv) {
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    tail += ' ';
    tail += argv[i];
  }
  if (tail.size() > kMaxTailText) tail.resize(kMaxTailText);
  return tail + '\r';
}

HostSystem::HostSystem(int argc, const char* const* argv, std::vector<std::string> environment,
                       DosFiles& files, ScreenOutput screenOutput, KeyWait keyWait)
    : tail_(dosCommandTail(argc, argv)),
      environment_(std::move(environment)),
      version_(kDefaultVersion),
      files_(files),
      screenOutput_(std::move(screenOutput)),
      keyWait_(std::move(keyWait)) {
  if (auto setting = environmentValue(environment_, kVersionSetting))
    version_ = parseDosVersion(*setting).value_or(kDefaultVersion);
  if (auto setting = environmentValue(environment_, kDateSetting))
    fixedDate_ = parseFixedDate(*setting);
}

DosDate HostSystem::today() {
  if (fixedDate_) return *fixedDate_;
  std::time_t now = std::time(nullptr);
  std::tm local{};
  if (localtime_r(&now, &local) == nullptr) return DosDate{};
  return DosDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

// The default interpreter of DOS is this program's own: there is no
// COMMAND.COM on the host. A COMSPEC program is the host's to start.
std::uint16_t HostSystem::execute(const std::string& program, const std::string& tail) {
  std::string commandLine = commandLineOfTail(tail);
  childCode_ = 0;
  if (program == kDefaultInterpreter) {
    childCode_ = runBuiltinCommand(commandLine, files_,
                                   [this](std::string_view bytes) { consoleOutput(bytes); });
    return 0;
  }
  return runHostProgram(program, commandLine);
}

std::uint16_t HostSystem::runHostProgram(const std::string& program,
                                         const std::string& commandLine) {
  std::vector<std::string> arguments = interpreterArguments(program, commandLine);
  std::vector<std::string> environment = environment_;
  std::vector<char*> argumentPointers = pointersTo(arguments);
  std::vector<char*> environmentPointers = pointersTo(environment);

  std::fflush(nullptr);
  SignalsLeftToChild signals;
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  signals.prepare(attributes);
  pid_t child = 0;
  int error = posix_spawn(&child, program.c_str(), nullptr, &attributes, argumentPointers.data(),
                          environmentPointers.data());
  posix_spawnattr_destroy(&attributes);
  if (error != 0) return dosErrorOfSpawn(error);
  childCode_ = waitFor(child);
  if (childCode_ == 0 && copyLeftDifferentSizes(commandLine)) childCode_ = kCopyNotDone;
  return 0;
}

void HostSystem::setStandardOutputForm(GlyphEncoding encoding, bool terminalTakesLines) {
  outputEncoding_ = std::move(encoding);
  terminalTakesLines_ = terminalTakesLines;
}

std::uint16_t HostSystem::standardDeviceInfo(int handle) {
  if (handle == 1 && terminalTakesLines_ && isatty(handle)) return dos::kNulDeviceWord;
  if (isatty(handle)) return dos::kConsoleDeviceWord;
  struct stat info {};
  if (fstat(handle, &info) == 0 && S_ISCHR(info.st_mode)) return dos::kNulDeviceWord;
  return kDiskFile;
}

void HostSystem::writeStandardOutput(std::string_view text) {
  std::string encoded;
  std::string_view bytes = text;
  if (!outputEncoding_.keepsBytes()) {
    encoded = outputEncoding_.text(text);
    bytes = encoded;
  }
  writeAll(1, bytes);  // DOS ignores a failure, and so does the caller
}

// One byte per call, as DOS reads it: a command started later finds the
// input exactly where morval left it.
std::optional<std::uint8_t> HostSystem::readStandardInput() {
  unsigned char byte = 0;
  ssize_t got;
  do {
    got = read(0, &byte, 1);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) return std::nullopt;
  return byte;
}

void HostSystem::consoleOutput(std::string_view bytes) {
  if (screenOutput_ && isatty(1))
    screenOutput_(bytes);
  else
    writeStandardOutput(bytes);
}

void HostSystem::directConsoleOutput(std::uint8_t byte) {
  char c = static_cast<char>(byte);
  consoleOutput(std::string_view(&c, 1));
}

// A redirected input has no typed-ahead keys to drop; the wait takes its
// next byte, as DOS's does.
void HostSystem::flushAndWaitKey() {
  if (keyWait_ && isatty(0))
    keyWait_();
  else
    readStandardInput();
}

void HostSystem::pause() { std::this_thread::sleep_for(std::chrono::milliseconds(200)); }

}  // namespace morval
