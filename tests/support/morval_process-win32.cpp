// Running the built morval.exe the way a Windows user does, with its
// standard handles on files: CreateProcessW in the run's directory, waited
// for up to the time allowed or the moment it is to be ended.
#include <windows.h>

#include <cwchar>
#include <random>
#include <stdexcept>

#include "platform/wide_text-win32.h"
#include "support/morval_process.h"

namespace morval::e2e {

namespace {

using Clock = std::chrono::steady_clock;

// The tests write arguments and settings in UTF-8.
std::wstring wide(const std::string& text) { return wideOfUtf8(text); }

// The block CreateProcessW takes: NAME=value strings, each ended by a NUL,
// and one NUL more.
std::wstring environmentBlock(const std::map<std::string, std::string>& settings) {
  std::wstring block;
  for (const std::string& setting : childEnvironment(settings)) {
    block += wide(setting);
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

void refusePosixOptions(const RunRequest& request) {
  if (request.user || !request.limits.empty() || request.watch || !request.startedBy.empty() ||
      request.inChild)
    throw std::invalid_argument("a run option this host does not have");
}

// Nothing when it could not be started.
std::optional<PROCESS_INFORMATION> started(const RunRequest& request, STARTUPINFOW& startup) {
  std::wstring line = commandLine(request);
  std::wstring environment = environmentBlock(request.environment);
  std::wstring directory = request.workingDirectory.wstring();
  PROCESS_INFORMATION child{};
  // Wine now and then refuses to start a process while others are ended
  // around it; a second try starts it.
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (attempt > 0) Sleep(100);
    if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE,
                       CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, environment.data(),
                       directory.c_str(), &startup, &child))
      return child;
  }
  return std::nullopt;
}

// Waits for the child's end, ending it at the moment asked for or when its
// time runs out.
RunOutcome awaitChild(const RunRequest& request, HANDLE child, Clock::time_point start) {
  RunOutcome outcome;
  auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(request.timeAllowed);
  bool killing = request.killAfter && *request.killAfter < request.timeAllowed;
  if (killing) wait = std::chrono::duration_cast<std::chrono::milliseconds>(*request.killAfter);
  if (WaitForSingleObject(child, static_cast<DWORD>(wait.count())) == WAIT_OBJECT_0) {
    DWORD code = 0;
    GetExitCodeProcess(child, &code);
    outcome.exited = true;
    outcome.exitCode = static_cast<int>(code);
  } else {
    TerminateProcess(child, 1);
    WaitForSingleObject(child, INFINITE);
    (killing ? outcome.killed : outcome.timedOut) = true;
  }
  outcome.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return outcome;
}

}  // namespace

ScratchTree::ScratchTree() {
  std::random_device seed;
  std::mt19937 random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path candidate =
        std::filesystem::temp_directory_path() / ("mv" + std::to_string(random() % 1000000));
    std::error_code error;
    if (std::filesystem::create_directory(candidate, error)) {
      root_ = candidate;
      return;
    }
  }
  throw std::runtime_error("no scratch directory");
}

std::vector<std::string> ownEnvironment() {
  std::vector<std::string> entries;
  wchar_t* own = GetEnvironmentStringsW();
  for (const wchar_t* entry = own; entry != nullptr && *entry != L'\0'; entry += wcslen(entry) + 1)
    entries.push_back(utf8OfWide(entry));
  if (own != nullptr) FreeEnvironmentStringsW(own);
  return entries;
}

RunOutcome runMorvalBinary(const RunRequest& request) {
  refusePosixOptions(request);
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
  startup.hStdError = request.errorsInOutput ? output : errors;
  auto start = Clock::now();
  std::optional<PROCESS_INFORMATION> child = started(request, startup);
  DWORD error = GetLastError();
  for (HANDLE handle : {input, output, errors}) CloseHandle(handle);
  if (!child) throw std::runtime_error("CreateProcessW failed with " + std::to_string(error));
  RunOutcome outcome = awaitChild(request, child->hProcess, start);
  CloseHandle(child->hThread);
  CloseHandle(child->hProcess);
  outcome.output = fileBytes(capture.path("stdout"));
  outcome.errors = fileBytes(capture.path("stderr"));
  expectJsonLinesOf(request, outcome, capture.path("stdout"));
  return outcome;
}

}  // namespace morval::e2e
