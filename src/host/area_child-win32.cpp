/*
 * Starts this same program again as a child process on Windows, in a given directory, and returns
 * its exit code and all it wrote to standard output. The command line is built first, then the
 * process is started under a lock shared by all callers, and the pipe is read to its end before
 * the wait, because a child facing a full pipe would not finish. Failures up to the start come
 * back as notStarted.
 */
#include "host/area_child-win32.h"

#include <windows.h>

#include <filesystem>
#include <mutex>

namespace morval {

namespace {

std::wstring wideOfUtf8(const std::string& text) {
  if (text.empty()) return {};
  // The length is passed explicitly, so no terminating null is counted or written and the string
  // gets just the converted characters.
  int needed =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(needed), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), needed);
  return wide;
}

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

// A handle is inheritable only while its own run is being started, so the
// run started beside it on another thread does not hold its pipe open.
std::mutex startingOne;

}  // namespace

ChildEnd runAreaChild(const std::string& directory, const std::vector<std::string>& options,
                      const std::wstring& dosTail) {
  ChildEnd end;
  std::wstring where = wideOfUtf8(directory);
  std::error_code error;
  if (!std::filesystem::is_directory(std::filesystem::path(where), error)) {
    end.notStarted = "not a directory";
    return end;
  }
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, nullptr, 0)) {
    end.notStarted = "no pipe for its output";
    return end;
  }
  std::wstring line = commandLineOf(ownProgram(), options, dosTail);
  PROCESS_INFORMATION child{};
  BOOL started = FALSE;
  {
    std::lock_guard lock(startingOne);
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE nothing =
        CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    &inherit, OPEN_EXISTING, 0, nullptr);
    // CreatePipe without attributes makes both ends uninheritable. Only the write end is opened to
    // the child, the read end stays with the parent.
    SetHandleInformation(writeEnd, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nothing;
    startup.hStdOutput = writeEnd;
    startup.hStdError = nothing;
    // CreateProcessW may write into the command line, so it gets the string's own buffer and not a
    // constant.
    started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                             nullptr, where.c_str(), &startup, &child);
    // Closed before the lock is released, so the next child cannot inherit it. While any copy is
    // open, readToEnd would see no end of file.
    CloseHandle(writeEnd);
    if (nothing != INVALID_HANDLE_VALUE) CloseHandle(nothing);
  }
  if (!started) {
    CloseHandle(readEnd);
    end.notStarted = "it could not be started";
    return end;
  }
  end.started = true;
  end.output = readToEnd(readEnd);
  CloseHandle(readEnd);
  WaitForSingleObject(child.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(child.hProcess, &code);
  end.exited = true;
  // A crash also arrives as an exit code here: 0xC0000005 becomes -1073741819, and the signal
  // field is left alone.
  end.exitStatus = static_cast<int>(code);
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  return end;
}

}  // namespace morval
