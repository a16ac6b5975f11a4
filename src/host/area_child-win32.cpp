#include "host/area_child-win32.h"

#include <windows.h>

#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/host_files-win32.h"
#include "platform/wide_text-win32.h"

namespace morval {

namespace {

// The area as a full path in the form that passes the 260-character
// limit, for the child's working directory.
std::wstring areaDirectory(const std::string& directory) {
  std::error_code error;
  std::filesystem::path full = std::filesystem::absolute(wideOfUtf8(directory), error);
  return withLongPathPrefix(
      (error ? std::filesystem::path(wideOfUtf8(directory)) : full).make_preferred().wstring());
}

// wine ends the starting process itself when a working directory is
// longer than MAX_PATH allows; Windows takes one where long paths are on.
bool underWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

constexpr std::size_t kLongestWorkingDirectory = MAX_PATH - 1;

std::wstring ownProgram() {
  // Room for the longest path Windows allows, so one call is enough and the result is then cut to
  // its real length.
  std::wstring path(32768, L'\0');
  DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.resize(length);
  return path;
}

// The program's path in quotes, as CommandLineToArgvW reads a first word
// (a path holds no quote), then the options and the DOS tail as typed.
std::wstring commandLineOf(const std::wstring& program, const std::vector<std::string>& options,
                           const std::wstring& dosTail) {
  // With the option --json and the tail " /X" this gives "C:\M.EXE" --json -- /X; an empty tail
  // leaves the line ending in --.
  std::wstring line = L"\"" + program + L"\"";
  for (const std::string& option : options) line += L" " + wideOfUtf8(option);
  return line + L" --" + dosTail;
}

std::string readToEnd(HANDLE pipe) {
  std::string bytes;
  char buffer[65536];
  DWORD n = 0;
  while (ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) && n > 0) bytes.append(buffer, n);
  return bytes;
}

// The run's standard error, read on a thread of its own while the caller
// reads its output: each line that says the run waits is handed on.
class WaitLines {
 public:
  WaitLines(HANDLE pipe, const AreaNote& note)
      : reader_([pipe, &note] {
          std::string said;
          char buffer[4096];
          DWORD n = 0;
          while (ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) && n > 0) {
            said.append(buffer, n);
            noteWaitLines(said, note);
          }
        }) {}
  ~WaitLines() { reader_.join(); }
  WaitLines(const WaitLines&) = delete;
  WaitLines& operator=(const WaitLines&) = delete;

 private:
  std::thread reader_;
};

// Every area's run is in the board's job, which ends them all when its
// last handle closes: when the board ends, however it ends.
HANDLE boardJob() {
  static HANDLE job = [] {
    HANDLE made = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (made != nullptr)
      SetInformationJobObject(made, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    return made;
  }();
  return job;
}

// Why CreateProcess gave no process: the system's resources, which a run
// ending beside it may give back, or another reason.
ChildEnd notStarted(DWORD error) {
  ChildEnd end;
  end.processLimit = error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_NOT_ENOUGH_QUOTA ||
                     error == ERROR_NO_SYSTEM_RESOURCES || error == ERROR_COMMITMENT_LIMIT;
  end.notStarted = end.processLimit
                       ? "no process could be started: the system's resources are used up"
                       : "it could not be started";
  return end;
}

// A handle is inheritable only while its own run is being started, so the
// run started beside it on another thread does not hold its pipe open.
std::mutex startingOne;

}  // namespace

ChildEnd runAreaChild(const std::string& directory, const std::vector<std::string>& options,
                      const std::wstring& dosTail, const AreaNote& note) {
  ChildEnd end;
  std::wstring where = areaDirectory(directory);
  // The long-path form only where the plain one falls short: the C
  // run-time's look at a drive's root in that form (\\?\M:\) finds
  // nothing under wine.
  std::wstring plain = withoutLongPathPrefix(where);
  if (std::optional<std::string> why =
          whyNotAnArea(plain.size() > kLongestWorkingDirectory ? where : plain)) {
    end.notStarted = *why;
    return end;
  }
  if (plain.size() > kLongestWorkingDirectory && underWine()) {
    end.notStarted = "its path is " + std::to_string(plain.size()) +
                     " characters, longer than wine lets a working directory be (" +
                     std::to_string(kLongestWorkingDirectory) +
                     "); map a drive letter to it (subst X: <directory>) and name X:\\";
    return end;
  }
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  HANDLE errorsRead = nullptr;
  HANDLE errorsWrite = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, nullptr, 0)) {
    end.notStarted = "no pipe for its output";
    return end;
  }
  if (!CreatePipe(&errorsRead, &errorsWrite, nullptr, 0)) {
    CloseHandle(readEnd);
    CloseHandle(writeEnd);
    end.notStarted = "no pipe for its output";
    return end;
  }
  std::wstring line = commandLineOf(ownProgram(), options, dosTail);
  PROCESS_INFORMATION child{};
  BOOL started = FALSE;
  DWORD startError = 0;
  {
    std::lock_guard lock(startingOne);
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE nothing =
        CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    &inherit, OPEN_EXISTING, 0, nullptr);
    SetHandleInformation(writeEnd, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    SetHandleInformation(errorsWrite, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nothing;
    startup.hStdOutput = writeEnd;
    startup.hStdError = errorsWrite;
    started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE,
                             CREATE_NO_WINDOW | CREATE_SUSPENDED, nullptr, where.c_str(), &startup,
                             &child);
    if (!started) startError = GetLastError();
    CloseHandle(writeEnd);
    CloseHandle(errorsWrite);
    if (nothing != INVALID_HANDLE_VALUE) CloseHandle(nothing);
  }
  if (!started) {
    CloseHandle(readEnd);
    CloseHandle(errorsRead);
    return notStarted(startError);
  }
  // In the board's job before it runs a single instruction.
  AssignProcessToJobObject(boardJob(), child.hProcess);
  ResumeThread(child.hThread);
  end.started = true;
  {
    WaitLines waits(errorsRead, note);
    end.output = readToEnd(readEnd);
  }
  CloseHandle(readEnd);
  CloseHandle(errorsRead);
  WaitForSingleObject(child.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(child.hProcess, &code);
  end.exited = true;
  end.exitStatus = static_cast<int>(code);
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  return end;
}

}  // namespace morval
