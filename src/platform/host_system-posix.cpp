#include "platform/host_system-posix.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/dos_codes.h"
#include "platform/dos_names.h"
#include "platform/write_all-posix.h"

namespace morval {

namespace {

std::string baseName(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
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
      return dos::kInvalidFormat;
    default:
      return dos::extendedErrorOfCritical(dos::kGeneralFailure);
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

bool sameBytes(const std::string& a, const std::string& b) {
  std::ifstream first(a, std::ios::binary), second(b, std::ios::binary);
  return first && second &&
         std::equal(std::istreambuf_iterator<char>(first), std::istreambuf_iterator<char>(),
                    std::istreambuf_iterator<char>(second), std::istreambuf_iterator<char>());
}

// A COPY of one file over another leaves the two alike. The names are
// looked up as the program was given them; a name it found some other way
// (another letter case, a drive letter) is not checked.
bool copyLeftDifferentFiles(const std::string& commandLine) {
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
  return source.st_size != destination.st_size || !sameBytes(files[0], files[1]);
}

// What a Unix shell makes of a command's ">NUL:": a file of that name.
constexpr const char* kShellNulFile = "NUL:";

// The child's standard error through a pipe, read to its end once the
// child runs; where no pipe can be had, the child keeps this process's.
class ErrorsOfChild {
 public:
  ErrorsOfChild() {
    posix_spawn_file_actions_init(&actions_);
    if (::pipe2(pipe_, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_adddup2(&actions_, pipe_[1], 2);
    piped_ = true;
  }
  ~ErrorsOfChild() {
    posix_spawn_file_actions_destroy(&actions_);
    if (!piped_) return;
    ::close(pipe_[0]);
    if (pipe_[1] >= 0) ::close(pipe_[1]);
  }
  ErrorsOfChild(const ErrorsOfChild&) = delete;
  ErrorsOfChild& operator=(const ErrorsOfChild&) = delete;

  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  // Keeps the first bytes, enough for a line; the rest is read and dropped.
  std::string readToEnd() {
    if (!piped_) return "";
    ::close(pipe_[1]);
    pipe_[1] = -1;
    std::string kept;
    char buffer[4096];
    for (;;) {
      ssize_t got = ::read(pipe_[0], buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      if (kept.size() < kKeptBytes) kept.append(buffer, static_cast<std::size_t>(got));
    }
    return kept;
  }

 private:
  static constexpr std::size_t kKeptBytes = 4096;
  posix_spawn_file_actions_t actions_;
  int pipe_[2] = {-1, -1};
  bool piped_ = false;
};

HostStart startOf(int argc, const char* const* argv, std::vector<std::string> environment) {
  HostStart start{dosCommandTail(argc, argv), std::move(environment), {}, {}};
  start.versionSetting = environmentValue(start.environment, kDosVersionSetting);
  start.dateSetting = environmentValue(start.environment, kFixedDateSetting);
  return start;
}

}  // namespace

bool isPosixShell(const std::string& program) {
  std::string name = baseName(program);
  return name == "sh" || name == "bash" || name == "dash" || name == "zsh" || name == "ksh" ||
         name == "ash";
}

std::string dosCommandTail(int argc, const char* const* argv) {
  std::string text;
  for (int i = 1; i < argc; ++i) {
    text += ' ';
    text += argv[i];
  }
  return dosTailOf(text);
}

HostSystem::HostSystem(int argc, const char* const* argv, std::vector<std::string> environment,
                       DosFiles& files, ScreenOutput screenOutput, KeyWait keyWait)
    : HostDosSystem(startOf(argc, argv, std::move(environment)), files, std::move(screenOutput),
                    std::move(keyWait)) {}

bool HostSystem::isConsole(int handle) { return isatty(handle) != 0; }

bool HostSystem::isCharacterDevice(int handle) {
  struct stat info {};
  return fstat(handle, &info) == 0 && S_ISCHR(info.st_mode);
}

void HostSystem::writeBytes(std::string_view bytes) {
  if (writeAll(1, bytes) != bytes.size() && outputError_ == 0 && errno != EPIPE)
    outputError_ = errno;
}

std::optional<std::uint8_t> HostSystem::readByte() {
  unsigned char byte = 0;
  ssize_t got;
  do {
    got = read(0, &byte, 1);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) return std::nullopt;
  return byte;
}

DosDate HostSystem::localDate() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  if (localtime_r(&now, &local) == nullptr) return DosDate{};
  return DosDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

// The default interpreter of DOS is this program's own: there is no
// COMMAND.COM on the host. A COMSPEC program is the host's to start.
bool HostSystem::runsOnBuiltinInterpreter(const std::string& program) {
  return program == kDosDefaultInterpreter;
}

HostRun HostSystem::runHostProgram(const std::string& program, const std::string& commandLine) {
  std::vector<std::string> arguments = interpreterArguments(program, commandLine);
  std::vector<std::string> environmentStrings = environment();
  std::vector<char*> argumentPointers = pointersTo(arguments);
  std::vector<char*> environmentPointers = pointersTo(environmentStrings);
  bool nulFileThere = std::filesystem::exists(kShellNulFile);

  std::fflush(nullptr);
  SignalsLeftToChild signals;
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  signals.prepare(attributes);
  ErrorsOfChild errors;
  pid_t child = 0;
  int error = posix_spawn(&child, program.c_str(), errors.actions(), &attributes,
                          argumentPointers.data(), environmentPointers.data());
  posix_spawnattr_destroy(&attributes);
  if (error != 0) return {dosErrorOfSpawn(error), 0};
  std::string said = errors.readToEnd();
  std::uint8_t returnCode = waitFor(child);
  if (!nulFileThere) ::unlink(kShellNulFile);
  bool copyNotDone = returnCode == 0 && copyLeftDifferentFiles(commandLine);
  if (copyNotDone) returnCode = kCopyNotDone;
  if (returnCode != 0)
    failedProgram_ =
        ProgramEnd{program, commandLine, returnCode, copyNotDone, said.substr(0, said.find('\n'))};
  return {0, returnCode};
}

void HostSystem::sleepFor(std::chrono::milliseconds time) { std::this_thread::sleep_for(time); }

}  // namespace morval
