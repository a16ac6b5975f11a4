#include "platform/host_system-win32.h"

#include <cstdio>

#include "platform/dos_codes.h"
#include "platform/wide_text-win32.h"
#include "platform/windows_command_line.h"
#include "platform/write_all-win32.h"

namespace morval {

namespace {

std::uint16_t dosErrorOfStart(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
      return dos::kFileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_DIRECTORY:
      return dos::kPathNotFound;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return dos::kNotEnoughMemory;
    case ERROR_ACCESS_DENIED:
      return dos::kAccessDenied;
    case ERROR_BAD_EXE_FORMAT:
      return dos::kInvalidFormat;
    default:
      return dos::extendedErrorOfCritical(dos::kGeneralFailure);
  }
}

std::vector<std::string> dosStrings(const std::vector<std::wstring>& wide) {
  std::vector<std::string> strings;
  for (const std::wstring& entry : wide) strings.push_back(dosOfWideOrMarked(entry));
  return strings;
}

HANDLE standardHandle(int handle) {
  return GetStdHandle(handle == 0 ? STD_INPUT_HANDLE : STD_OUTPUT_HANDLE);
}

bool isConsoleHandle(HANDLE handle) {
  DWORD mode;
  return GetConsoleMode(handle, &mode) != 0;
}

std::optional<std::string> settingOf(const std::vector<std::wstring>& environment,
                                     std::string_view name) {
  std::optional<std::wstring> value = windowsSetting(environment, wideOfDos(name));
  if (!value) return std::nullopt;
  return utf8OfWide(*value);
}

HostStart startOf(std::wstring_view commandLine, const std::vector<std::wstring>& environment) {
  return {dosTailOfCommandLine(commandLine), dosStrings(environment),
          settingOf(environment, kDosVersionSetting), settingOf(environment, kFixedDateSetting)};
}

// A program's exit code is its return code, as DOS keeps the low byte; a
// failure whose low byte is 0 still counts as one.
std::uint8_t returnCodeOf(DWORD exitCode) {
  if (exitCode == 0) return 0;
  DWORD lowByte = exitCode & 0xFF;
  return static_cast<std::uint8_t>(lowByte != 0 ? lowByte : 0xFF);
}

}  // namespace

std::string dosTailOfCommandLine(std::wstring_view commandLine) {
  return dosTailOf(dosOfWideOrMarked(commandLine.substr(programNameEnd(commandLine))));
}

bool namesCmdExe(std::wstring_view program) {
  std::size_t slash = program.find_last_of(L"\\/:");
  std::wstring_view name = slash == std::wstring_view::npos ? program : program.substr(slash + 1);
  return sameNameIgnoringCase(name, L"cmd.exe") || sameNameIgnoringCase(name, L"cmd");
}

HostSystem::HostSystem(std::wstring_view commandLine, std::vector<std::wstring> environment,
                       DosFiles& files, ScreenOutput screenOutput, KeyWait keyWait)
    : HostDosSystem(startOf(commandLine, environment), files, std::move(screenOutput),
                    std::move(keyWait)),
      wideEnvironment_(std::move(environment)) {}

bool HostSystem::isConsole(int handle) { return isConsoleHandle(standardHandle(handle)); }

bool HostSystem::isCharacterDevice(int handle) {
  return GetFileType(standardHandle(handle)) == FILE_TYPE_CHAR;
}

// Bytes as they are: no CR is added before an LF, whatever the handle.
void HostSystem::writeBytes(std::string_view bytes) { writeAll(standardHandle(1), bytes); }

std::optional<std::uint8_t> HostSystem::readByte() {
  std::uint8_t byte = 0;
  DWORD got = 0;
  if (!ReadFile(standardHandle(0), &byte, 1, &got, nullptr) || got == 0) return std::nullopt;
  return byte;
}

DosDate HostSystem::localDate() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  return DosDate{now.wYear, now.wMonth, now.wDay};
}

std::wstring HostSystem::interpreterFor(const std::string& program) const {
  if (program == kDosDefaultInterpreter)
    return windowsSetting(wideEnvironment_, L"COMSPEC").value_or(L"");
  return wideOfDos(program);
}

bool HostSystem::runsOnBuiltinInterpreter(const std::string& program) {
  std::wstring interpreter = interpreterFor(program);
  return interpreter.empty() || namesCmdExe(interpreter);
}

HostRun HostSystem::runHostProgram(const std::string& program, const std::string& commandLine) {
  std::wstring interpreter = interpreterFor(program);
  std::wstring line = quotedCommandLineWord(interpreter);
  if (!commandLine.empty()) line += L" /C " + wideOfDos(commandLine);
  std::fflush(nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  if (!CreateProcessW(interpreter.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &child))
    return {dosErrorOfStart(GetLastError()), 0};
  WaitForSingleObject(child.hProcess, INFINITE);
  DWORD exitCode = 0;
  if (!GetExitCodeProcess(child.hProcess, &exitCode)) exitCode = 0xFF;
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  return {0, returnCodeOf(exitCode)};
}

void HostSystem::sleepFor(std::chrono::milliseconds time) {
  Sleep(static_cast<DWORD>(time.count()));
}

}  // namespace morval
