// Running the built morval.exe the way a Windows user does, with its
// standard handles on files: CreateProcessW in the area's directory, the
// environment of the tests without COMSPEC (in any letter case) and the
// MORVAL_ settings, plus the run's own.
#include <windows.h>

#include <cwchar>
#include <random>
#include <stdexcept>

#include "platform/wide_text-win32.h"
#include "support/run_morval.h"

namespace morval::e2e {

namespace {

constexpr DWORD kTimeAllowedMs = 60000;

// The tests write arguments and settings in UTF-8.
std::wstring wide(const std::string& text) { return wideOfUtf8(text); }

bool startsIgnoringCase(std::wstring_view text, std::wstring_view prefix) {
  return text.size() >= prefix.size() &&
         sameNameIgnoringCase(text.substr(0, prefix.size()), prefix);
}

// The block CreateProcessW takes: NAME=value strings, each ended by a NUL,
// and one NUL more.
std::wstring childEnvironment(const std::map<std::string, std::string>& settings) {
  std::wstring block;
  wchar_t* own = GetEnvironmentStringsW();
  for (const wchar_t* entry = own; entry != nullptr && *entry != L'\0';
       entry += wcslen(entry) + 1) {
    std::wstring_view setting(entry);
    // A COMSPEC of the test's own would carry out the program's copies.
    if (startsIgnoringCase(setting, L"MORVAL_") || startsIgnoringCase(setting, L"COMSPEC="))
      continue;
    block.append(setting);
    block += L'\0';
  }
  if (own != nullptr) FreeEnvironmentStringsW(own);
  for (const auto& [name, value] : settings) {
    block += wide(name + "=" + value);
    block += L'\0';
  }
  block += L'\0';
  return block;
}

HANDLE inheritable(const std::filesystem::path& file, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return CreateFileW(file.wstring().c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                     disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// DOS takes the tail as typed: the words behind the program's name, each
// after one blank, with no quoting.
std::wstring commandLine(const RunRequest& request) {
  std::wstring line = L"\"" + std::filesystem::path(MORVAL_BINARY).wstring() + L"\"";
  for (const std::string& argument : request.arguments) line += L" " + wide(argument);
  return line;
}

}  // namespace

ScratchTree::ScratchTree() {
  std::random_device seed;
  std::mt19937 random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path candidate = std::filesystem::temp_directory_path() /
                                      ("morval-e2e-" + std::to_string(random() % 1000000));
    std::error_code error;
    if (std::filesystem::create_directory(candidate, error)) {
      root_ = candidate;
      return;
    }
  }
  throw std::runtime_error("no scratch directory");
}

RunOutcome runMorvalBinary(const RunRequest& request) {
  ScratchTree capture;
  capture.write("stdin", request.input);
  HANDLE input = inheritable(capture.path("stdin"), GENERIC_READ, OPEN_EXISTING);
  HANDLE output = inheritable(capture.path("stdout"), GENERIC_WRITE, CREATE_ALWAYS);
  HANDLE errors = inheritable(capture.path("stderr"), GENERIC_WRITE, CREATE_ALWAYS);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = output;
  startup.hStdError = errors;
  std::wstring line = commandLine(request);
  std::wstring environment = childEnvironment(request.environment);
  std::wstring directory = request.workingDirectory.wstring();
  PROCESS_INFORMATION child{};
  BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE,
                                CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, environment.data(),
                                directory.c_str(), &startup, &child);
  CloseHandle(input);
  CloseHandle(output);
  CloseHandle(errors);
  if (!started) throw std::runtime_error("CreateProcessW failed");

  RunOutcome outcome;
  if (WaitForSingleObject(child.hProcess, kTimeAllowedMs) == WAIT_OBJECT_0) {
    DWORD code = 0;
    GetExitCodeProcess(child.hProcess, &code);
    outcome.exited = true;
    outcome.exitCode = static_cast<int>(code);
  } else {
    TerminateProcess(child.hProcess, 1);
    WaitForSingleObject(child.hProcess, INFINITE);
  }
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  outcome.output = fileBytes(capture.path("stdout"));
  outcome.errors = fileBytes(capture.path("stderr"));
  return outcome;
}

}  // namespace morval::e2e
