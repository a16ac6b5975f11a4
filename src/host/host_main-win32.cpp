// The Windows host's pieces of a run, which host/host_sequence.h puts in
// order: its files as DOS drives, its one command-line text split into
// the options and the DOS tail, its console as the PC's screen and
// keyboard, and how our lines reach the operator (UTF-16 to a console).
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/area_child-win32.h"
#include "host/host_main.h"
#include "host/host_sequence.h"
#include "host/many_areas.h"
#include "host/options.h"
#include "platform/area_lock.h"
#include "platform/console_host-win32.h"
#include "platform/cp437.h"
#include "platform/dos_system.h"
#include "platform/glyph_encoding.h"
#include "platform/host_files-win32.h"
#include "platform/host_system-win32.h"
#include "platform/pc_video.h"
#include "platform/screen_renderer.h"
#include "platform/watched_files.h"
#include "platform/wide_text-win32.h"
#include "platform/windows_command_line.h"
#include "platform/write_all-win32.h"
#include "services/operator_notes.h"

namespace morval {

namespace {

// The process's environment, as the host holds it.
using Environment = std::vector<std::wstring>;

Environment hostEnvironment() {
  std::vector<std::wstring> strings;
  wchar_t* block = GetEnvironmentStringsW();
  if (block == nullptr) return strings;
  for (const wchar_t* entry = block; *entry != L'\0'; entry += wcslen(entry) + 1)
    if (entry[0] != L'=') strings.emplace_back(entry);  // "=C:=C:\..." are per-drive directories
  FreeEnvironmentStringsW(block);
  return strings;
}

// ---- Our lines

bool isConsoleHandle(HANDLE handle) {
  DWORD mode;
  return GetConsoleMode(handle, &mode) != 0;
}

// Line ends as the rest of a Windows file has them: CR LF.
std::string withCrLf(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
}

// A console is written in UTF-16, so that its code page does not matter.
bool writeToConsole(HANDLE handle, std::wstring_view text) {
  if (!isConsoleHandle(handle)) return false;
  while (!text.empty()) {
    DWORD written = 0;
    if (!WriteConsoleW(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
        written == 0)
      break;
    text.remove_prefix(written);
  }
  return true;
}

// One of our lines (UTF-8) on standard error: UTF-16 to a console, UTF-8
// bytes with CR LF to a file or pipe.
void sayOnStandardError(const std::string& line) {
  std::string text = withCrLf("morval: " + line + "\n");
  HANDLE errors = GetStdHandle(STD_ERROR_HANDLE);
  if (!writeToConsole(errors, wideOfUtf8(text))) writeAll(errors, text);
}

// A wait for the area that lasts is said once, after a second, with the
// holder's process where Windows can tell it; with the keys on the console
// Ctrl-C ends it (the run then ends as when the wait runs out).
area_lock::LockWait lockWaitSaid(KeysUntilGivenUp& keys, bool keysOnConsole) {
  return [&keys, keysOnConsole, said = false](double waited,
                                              const area_lock::LockHolder& holder) mutable {
    if (!said && waited >= 1.0) {
      said = true;
      std::optional<long> pid = holder();
      sayOnStandardError("waiting for another run in this area" +
                         (pid ? " (pid " + std::to_string(*pid) + ")" : std::string()) +
                         (keysOnConsole ? "; Ctrl-C ends the wait" : ""));
    }
    return !(keysOnConsole && keys.ctrlCTaken());
  };
}

// Standard output gets what the program printed first, then the lines
// added beside it: to a console as UTF-8 text (the report is made so), to
// a file in the form of the DOS lines there.
bool printAfterTheRun(const std::string& bytes) {
  bool flushed = std::fflush(stdout) == 0;
  std::string text = withCrLf(bytes);
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  return (writeToConsole(out, wideOfUtf8(text)) || writeAll(out, text) == text.size()) && flushed;
}

// With the keys on the console and the screen lines elsewhere, a key wait
// would look like a hang: its prompt goes to the console too.
void showPromptOnConsole(const std::string& prompt) {
  HANDLE console =
      CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (console == INVALID_HANDLE_VALUE) return;
  std::size_t start = prompt.find_first_not_of(' ');
  writeToConsole(
      console,
      L"morval: " + wideOfDos(prompt.substr(start == std::string::npos ? 0 : start)) + L"\r\n");
  CloseHandle(console);
}

// MORVAL_VIDEO chooses the display; a value it cannot take (warned of with
// the other settings) leaves the usual VGA.
VideoSetting videoSetting(const Environment& environment) {
  std::wstring value = windowsSetting(environment, L"MORVAL_VIDEO").value_or(L"");
  return parseVideoSetting(dosOfWideOrMarked(value)).value_or(VideoSetting{});
}

// The words of the command line as a Windows program reads them, quotes
// taken away; the options come first. The command line the run is given
// is the program's name and the DOS words, each after one blank, as DOS
// stored a typed tail.
struct SplitCommandLine {
  HostOptions options;
  std::wstring forTheRun;
};

SplitCommandLine splitOptions(std::wstring_view commandLine) {
  std::vector<std::wstring> wide = commandLineWords(commandLine);
  std::vector<std::string> words{"morval"};
  for (const std::wstring& word : wide) words.push_back(utf8OfWide(word));
  std::vector<const char*> argv;
  for (const std::string& word : words) argv.push_back(word.c_str());
  SplitCommandLine split;
  split.options = parseHostOptions(static_cast<int>(argv.size()), argv.data());
  split.forTheRun = L"morval";
  for (std::size_t i = wide.size() - split.options.dosWords.size(); i < wide.size(); ++i) {
    // A MORVAL.CFG named itself is cut off the last word, as the options have it.
    bool cut = i + 1 == wide.size() && split.options.configFileGiven;
    split.forTheRun += L" " + (cut ? wideOfUtf8(split.options.dosWords.back()) : wide[i]);
  }
  return split;
}

bool standardHandleIsConsole(DWORD which) { return isConsoleHandle(GetStdHandle(which)); }

// Whether standard output and standard error are one disk file, as
// ">>morval.log 2>&1" makes them.
bool outputAndErrorsShareAFile() {
  BY_HANDLE_FILE_INFORMATION output, errors;
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  return GetFileType(out) == FILE_TYPE_DISK && GetFileType(err) == FILE_TYPE_DISK &&
         GetFileInformationByHandle(out, &output) && GetFileInformationByHandle(err, &errors) &&
         output.dwVolumeSerialNumber == errors.dwVolumeSerialNumber &&
         output.nFileIndexHigh == errors.nFileIndexHigh &&
         output.nFileIndexLow == errors.nFileIndexLow;
}

// Redirected output is code page 437 bytes as DOS wrote them, or UTF-8
// when MORVAL_CHARSET says so, or when our lines (UTF-8) share its file:
// a log holds one encoding throughout.
GlyphEncoding standardOutputEncoding(const Environment& environment) {
  std::wstring chosen = windowsSetting(environment, L"MORVAL_CHARSET").value_or(L"");
  if (parseOutputCharset(utf8OfWide(chosen)) == OutputCharset::utf8 || outputAndErrorsShareAFile())
    return GlyphEncoding::utf8();
  return GlyphEncoding::cp437Bytes();
}

// What the cause line says of a file Windows would not give.
std::string refusalLine(const std::string& dosPath, HostFiles& host, DosFiles& files) {
  HostRefusal refusal = host.whyRefused(dosPath);
  std::string letter(1, static_cast<char>('A' + dosDriveOf(dosPath, files)));
  switch (refusal.kind) {
    case HostRefusal::Kind::noDrive:
      return "drive " + letter + ": does not exist (MORVAL_DRIVE_" + letter +
             "=<directory> makes it, as SUBST does)";
    case HostRefusal::Kind::directory:
      return "it is a directory, not a file";
    case HostRefusal::Kind::readOnly:
      return "the file has the read-only attribute (attrib -r removes it)";
    case HostRefusal::Kind::heldOpen:
      return (refusal.holder.empty()
                  ? "another program has the file open"
                  : "another program has the file open (" + utf8OfWide(refusal.holder) + ")") +
             std::string("; run again later");
    case HostRefusal::Kind::none:
      break;
  }
  return "";
}

std::string textOfCodePage(UINT codePage, std::string_view bytes) {
  if (bytes.empty()) return {};
  int size = static_cast<int>(bytes.size());
  int needed = MultiByteToWideChar(codePage, 0, bytes.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(needed), L'\0');
  MultiByteToWideChar(codePage, 0, bytes.data(), size, wide.data(), needed);
  return utf8OfWide(wide);
}

bool everyAreaIsADirectory(const std::string& text) {
  for (const std::string& area : areaLinesOf(text)) {
    DWORD attributes = GetFileAttributesW(wideOfUtf8(area).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
      return false;
  }
  return true;
}

// A list of areas that is neither marked nor UTF-8 is in a code page of
// this system's: the console's, which cmd's "dir /b > list" writes (the
// OEM one unless chcp changed it), else the ANSI one, which Notepad's
// "ANSI" writes. Its bytes do not tell which; the one in which every
// area it names is there is taken, else the console's.
std::string legacyListText(std::string_view bytes) {
  std::vector<UINT> pages;
  for (UINT page : {GetConsoleOutputCP(), GetOEMCP(), GetACP()})
    if (page != 0 && std::find(pages.begin(), pages.end(), page) == pages.end())
      pages.push_back(page);
  for (UINT page : pages)
    if (std::string text = textOfCodePage(page, bytes); everyAreaIsADirectory(text)) return text;
  return textOfCodePage(pages.front(), bytes);
}

std::size_t consoleWidth(HANDLE console) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (GetConsoleScreenBufferInfo(console, &info) && info.dwSize.X > 0)
    return static_cast<std::size_t>(info.dwSize.X);
  return 80;
}

// The Windows host's pieces of a run (host/host_sequence.h).
class WindowsHost {
 public:
  using Files = HostFiles;
  using Session = ConsoleSession;
  using Environment = morval::Environment;
  using System = HostSystem;

  // Nothing the program writes gets a CR added by the C run-time: the DOS
  // lines have theirs, and ours are given theirs on the way out.
  WindowsHost() {
    _setmode(_fileno(stderr), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    commandLine_ = splitOptions(GetCommandLineW());
  }

  const HostOptions& options() const { return commandLine_.options; }

  static OperatorOutput output() {
    return {sayOnStandardError, printAfterTheRun, standardHandleIsConsole(STD_ERROR_HANDLE),
            standardHandleIsConsole(STD_OUTPUT_HANDLE)};
  }

  // Windows has no signals or locale to set up first.
  static void beforeBoard() {}
  static void beforeCheck() {}
  static void beforeRun() {}

  static Environment environment() { return hostEnvironment(); }

  static void leaveOutComspec(Environment& environment) {
    std::erase_if(environment, [](const std::wstring& s) {
      return s.size() >= 8 && std::equal(s.begin(), s.begin() + 8, L"COMSPEC=",
                                         [](wchar_t a, wchar_t b) { return towupper(a) == b; });
    });
  }

  static std::string setting(const Environment& environment, std::string_view name) {
    return utf8OfWide(windowsSetting(environment, wideOfUtf8(name)).value_or(L""));
  }

  static VideoSetting videoSetting(const Environment& environment) {
    return morval::videoSetting(environment);
  }

  static std::unique_ptr<Session> openSession(PcVideo& video, const Environment&) {
    return openConsoleSession(video);
  }

  HostSystem makeSystem(const Environment& environment, DosFiles& files,
                        const std::unique_ptr<Session>& session) const {
    return HostSystem(commandLine_.forTheRun, environment, files, screenOutputOf(session),
                      keyWaitOf(session));
  }

  // What is added to standard output after the run: UTF-8 for a console
  // (written in UTF-16), the DOS lines' form in a file.
  static GlyphEncoding setOutputForm(HostSystem& system, const Environment& environment) {
    GlyphEncoding outputEncoding = standardOutputEncoding(environment);
    system.setStandardOutputForm(outputEncoding);
    return standardHandleIsConsole(STD_OUTPUT_HANDLE) ? GlyphEncoding::utf8() : outputEncoding;
  }

  static void watchLockWait(Files& files, KeysUntilGivenUp& keys, bool hasSession) {
    files.setLockWait(lockWaitSaid(keys, hasSession && standardHandleIsConsole(STD_INPUT_HANDLE)));
  }
  static void warnBeforeRun(const Environment&) {}

  static void showPrompt(const std::string& prompt) {
    if (standardHandleIsConsole(STD_INPUT_HANDLE) && !standardHandleIsConsole(STD_OUTPUT_HANDLE))
      showPromptOnConsole(prompt);
  }

  static void afterRun(const HostSystem&) {}
  // COMSPEC is not run on Windows (the copies are the program's own).
  static std::vector<std::string> otherSettingWarnings(const Environment&) { return {}; }

  // DOS texts are code page 437, shown as UTF-8; the host says why it
  // refused a file itself.
  HostNames namesOf(RunFiles<Files>& run) {
    HostNames names = namesOnHost(*this, run);
    names.dosText = [](const std::string& dosText) { return cp437TextToUtf8(dosText); };
    names.windowsTools = true;
    if (run.host.currentDirectoryHasNoDosName())
      names.workingDirectoryWithoutDosName = currentDirectory();
    names.refusalOf = [&run](const std::string& dosPath) {
      return refusalLine(dosPath, run.host, run.watched);
    };
    return names;
  }

  static std::string textOf(const std::wstring& hostText) { return utf8OfWide(hostText); }

  static bool dosExit(const Environment& environment) {
    return isDosExit(utf8OfWide(windowsSetting(environment, L"MORVAL_EXIT").value_or(L"")));
  }

  static std::string currentDirectory() {
    std::error_code noDirectory;
    return utf8OfWide(withoutLongPathPrefix(std::filesystem::current_path(noDirectory).wstring()));
  }

  // A trial's report takes the form of the lines added to standard output.
  static std::optional<ReportForm> reportForm() { return std::nullopt; }

  // The hints after a failure tell cmd's slips.
  HintFacts hintsOf(const Environment&) const {
    HintFacts hints;
    hints.dosWords = commandLine_.options.dosWords;
    hints.windows = true;
    DWORD config = GetFileAttributesW(L"MORVAL.CFG");
    hints.configInCurrentDirectory =
        config != INVALID_FILE_ATTRIBUTES && !(config & FILE_ATTRIBUTE_DIRECTORY);
    return hints;
  }

  static std::function<std::string(const std::string&)> lineForOutput() {
    return [](const std::string& line) { return line; };
  }

  static bool outputIsTerminal() { return standardHandleIsConsole(STD_OUTPUT_HANDLE); }

  // The progress goes to whichever standard handle is the console, in
  // UTF-16 as our other lines there.
  static BoardOutput boardOutput(const OperatorOutput& out, const Environment& environment) {
    DWORD progressHandle = standardHandleIsConsole(STD_OUTPUT_HANDLE)  ? STD_OUTPUT_HANDLE
                           : standardHandleIsConsole(STD_ERROR_HANDLE) ? STD_ERROR_HANDLE
                                                                       : 0;
    // Our lines on standard output as after a single run: CR LF, and
    // UTF-16 to a console.
    BoardOutput board{out.say, out.print, nullptr, 80};
    board.dosLines = dosLinesIn(standardOutputEncoding(environment));
    if (progressHandle != 0) {
      board.progress = [progressHandle](const std::string& bytes) {
        writeToConsole(GetStdHandle(progressHandle), wideOfUtf8(bytes));
      };
      board.progressWidth = consoleWidth(GetStdHandle(progressHandle));
    }
    return board;
  }

  static LegacyText legacyText() { return legacyListText; }

  // A board ends as the console ends it; its areas' runs end with it.
  static BoardStop boardStop() { return {}; }

  // The area's run is morval.exe itself, given the DOS tail as typed.
  ChildEnd runArea(const std::string& area, const std::vector<std::string>& arguments,
                   const AreaNote& note) const {
    const std::wstring& line = commandLine_.forTheRun;
    return runAreaChild(area, arguments, line.substr(programNameEnd(line)), note);
  }

 private:
  SplitCommandLine commandLine_;
};
static_assert(SequenceHost<WindowsHost>);

}  // namespace

int runMorvalOnHost(int, char**) {
  WindowsHost host;
  return runOnHost(host);
}

}  // namespace morval
