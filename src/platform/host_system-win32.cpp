#include "platform/host_system-win32.h"

#include <cstdio>

#include "platform/builtin_interpreter.h"
#include "platform/dos_codes.h"
#include "platform/dos_files.h"
#include "platform/host_settings.h"
#include "platform/wide_text-win32.h"

namespace morval {

namespace {

constexpr std::size_t kMaxTailText = 126;
constexpr std::uint16_t kDefaultVersion = 0x0616;  // DOS 6.22
constexpr std::string_view kDefaultInterpreter = "\\COMMAND.COM";

// Device words as DOS gives them: the console (character device, console
// input and output, special, not at end), the NUL device (character, not
// the console) and a file on drive A (bit 7 clear).
constexpr std::uint16_t kDiskFile = 0x0000;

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
      return 11;  // invalid format
    default:
      return 0x1F;  // general failure
  }
}

// A command line word as the C run-time reads it back: quoted when it has
// blanks or quotes, with the quotes and the backslashes before them escaped.
std::wstring quotedArgument(const std::wstring& word) {
  if (!word.empty() && word.find_first_of(L" \t\"") == std::wstring::npos) return word;
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : word) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

std::vector<std::string> dosStrings(const std::vector<std::wstring>& wide) {
  std::vector<std::string> strings;
  for (const std::wstring& entry : wide) strings.push_back(dosOfWideOrMarked(entry));
  return strings;
}

HANDLE standardHandle(int handle) {
  return GetStdHandle(handle == 0 ? STD_INPUT_HANDLE : STD_OUTPUT_HANDLE);
}

bool isConsole(HANDLE handle) {
  DWORD mode;
  return GetConsoleMode(handle, &mode) != 0;
}

}  // namespace

std::string dosTailOfCommandLine(std::wstring_view commandLine) {
  std::size_t end = 0;
  if (!commandLine.empty() && commandLine[0] == L'"') {
    end = commandLine.find(L'"', 1);
    end = end == std::wstring_view::npos ? commandLine.size() : end + 1;
  } else {
    end = commandLine.find_first_of(L" \t");
    if (end == std::wstring_view::npos) end = commandLine.size();
  }
  std::string tail = dosOfWideOrMarked(commandLine.substr(end));
  if (tail.size() > kMaxTailText) tail.resize(kMaxTailText);
  return tail + '\r';
}

bool namesCmdExe(std::wstring_view program) {
  std::size_t slash = program.find_last_of(L"\\/:");
  std::wstring_view name = slash == std::wstring_view::npos ? program : program.substr(slash + 1);
  return sameNameIgnoringCase(name, L"cmd.exe") || sameNameIgnoringCase(name, L"cmd");
}

HostSystem::HostSystem(std::wstring_view commandLine, std::vector<std::wstring> environment,
                       DosFiles& files, ScreenOutput screenOutput, KeyWait keyWait)
    : tail_(dosTailOfCommandLine(commandLine)),
      environment_(dosStrings(environment)),
      wideEnvironment_(std::move(environment)),
      version_(kDefaultVersion),
      files_(files),
      screenOutput_(std::move(screenOutput)),
      keyWait_(std::move(keyWait)) {
  if (auto setting = windowsSetting(wideEnvironment_, L"MORVAL_DOS_VERSION"))
    version_ = parseDosVersion(utf8OfWide(*setting)).value_or(kDefaultVersion);
  if (auto setting = windowsSetting(wideEnvironment_, L"MORVAL_DATE"))
    fixedDate_ = parseFixedDate(utf8OfWide(*setting));
}

DosDate HostSystem::today() {
  if (fixedDate_) return *fixedDate_;
  SYSTEMTIME now;
  GetLocalTime(&now);
  return DosDate{now.wYear, now.wMonth, now.wDay};
}

std::uint16_t HostSystem::execute(const std::string& program, const std::string& tail) {
  std::string commandLine = commandLineOfTail(tail);
  std::wstring interpreter = wideOfDos(program);
  if (program == kDefaultInterpreter)
    interpreter = windowsSetting(wideEnvironment_, L"COMSPEC").value_or(L"");
  childCode_ = 0;
  if (interpreter.empty() || namesCmdExe(interpreter)) {
    childCode_ = runBuiltinCommand(commandLine, files_,
                                   [this](std::string_view bytes) { consoleOutput(bytes); });
    return 0;
  }
  return runHostProgram(interpreter, commandLine);
}

std::uint16_t HostSystem::runHostProgram(const std::wstring& program,
                                         const std::string& commandLine) {
  std::wstring line = quotedArgument(program);
  if (!commandLine.empty()) line += L" /C " + wideOfDos(commandLine);
  std::fflush(nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &child))
    return dosErrorOfStart(GetLastError());
  WaitForSingleObject(child.hProcess, INFINITE);
  // A program's exit code is its return code, as DOS keeps the low byte.
  DWORD exitCode = 0;
  if (!GetExitCodeProcess(child.hProcess, &exitCode)) exitCode = 0xFF;
  childCode_ =
      static_cast<std::uint8_t>(exitCode == 0 ? 0 : (exitCode & 0xFF ? exitCode & 0xFF : 0xFF));
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  return 0;
}

std::uint16_t HostSystem::standardDeviceInfo(int handle) {
  HANDLE h = standardHandle(handle);
  if (isConsole(h)) return dos::kConsoleDeviceWord;
  if (GetFileType(h) == FILE_TYPE_CHAR) return dos::kNulDeviceWord;
  return kDiskFile;
}

// Bytes as they are: no CR is added before an LF, whatever the handle.
void HostSystem::writeStandardOutput(std::string_view text) {
  std::string encoded;
  std::string_view bytes = text;
  if (!outputEncoding_.keepsBytes()) {
    encoded = outputEncoding_.text(text);
    bytes = encoded;
  }
  HANDLE out = standardHandle(1);
  while (!bytes.empty()) {
    DWORD written = 0;
    if (!WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
        written == 0)
      return;  // DOS ignores the failure, and so does the caller
    bytes.remove_prefix(written);
  }
}

// One byte per call, as DOS reads it: a command started later finds the
// input exactly where morval left it.
std::optional<std::uint8_t> HostSystem::readStandardInput() {
  std::uint8_t byte = 0;
  DWORD got = 0;
  if (!ReadFile(standardHandle(0), &byte, 1, &got, nullptr) || got == 0) return std::nullopt;
  return byte;
}

void HostSystem::consoleOutput(std::string_view bytes) {
  if (screenOutput_ && isConsole(standardHandle(1)))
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
  if (keyWait_ && isConsole(standardHandle(0)))
    keyWait_();
  else
    readStandardInput();
}

void HostSystem::pause() { Sleep(200); }

}  // namespace morval
