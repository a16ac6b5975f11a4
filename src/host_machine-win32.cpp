// The Windows machine for a run: its files as DOS drives, its clock,
// command line and environment, and its console as the PC's screen and
// keyboard; and what the operator is told beside the DOS program's screen
// (options, the exit status, cause and warning lines on standard error).
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "area_child-win32.h"
#include "host_area_check.h"
#include "host_machine.h"
#include "host_machine_options.h"
#include "host_operator_side.h"
#include "many_areas.h"
#include "platform/bios_keyboard.h"
#include "platform/console_host-win32.h"
#include "platform/copy_on_write_files.h"
#include "platform/dos_system.h"
#include "platform/glyph_encoding.h"
#include "platform/host_files-win32.h"
#include "platform/host_system-win32.h"
#include "platform/pc_video.h"
#include "platform/platform.h"
#include "platform/screen_renderer.h"
#include "platform/watched_files.h"
#include "platform/wide_text-win32.h"
#include "services/operator_notes.h"
#include "services/runtime.h"
#include "updater/list_check.h"
#include "updater/program_flow.h"

namespace morval {

namespace {

std::vector<std::wstring> hostEnvironment() {
  std::vector<std::wstring> strings;
  wchar_t* block = GetEnvironmentStringsW();
  if (block == nullptr) return strings;
  for (const wchar_t* entry = block; *entry != L'\0'; entry += wcslen(entry) + 1)
    if (entry[0] != L'=') strings.emplace_back(entry);  // "=C:=C:\..." are per-drive directories
  FreeEnvironmentStringsW(block);
  return strings;
}

// MORVAL_VIDEO chooses the display; a value it cannot take is said once on
// standard error and the usual VGA is used.
VideoSetting videoSetting(const std::vector<std::wstring>& environment) {
  std::wstring value = windowsSetting(environment, L"MORVAL_VIDEO").value_or(L"");
  if (std::optional<VideoSetting> setting = parseVideoSetting(dosOfWideOrMarked(value)))
    return *setting;
  std::fprintf(stderr, "morval: MORVAL_VIDEO=%s is not a display this program knows; using vga\n",
               utf8OfWide(value).c_str());
  return VideoSetting{};
}

// Where the program's own name ends on a Windows command line.
std::size_t programNameEnd(std::wstring_view commandLine) {
  if (!commandLine.empty() && commandLine[0] == L'"') {
    std::size_t quote = commandLine.find(L'"', 1);
    return quote == std::wstring_view::npos ? commandLine.size() : quote + 1;
  }
  std::size_t blank = commandLine.find_first_of(L" \t");
  return blank == std::wstring_view::npos ? commandLine.size() : blank;
}

// The options come first, as words between blanks; the rest of the line is
// the DOS tail as the user typed it, quotes and all. The command line the
// run is given is the program's name and that rest.
struct SplitCommandLine {
  HostOptions options;
  std::wstring forTheRun;
};

SplitCommandLine splitOptions(std::wstring_view commandLine) {
  std::size_t nameEnd = programNameEnd(commandLine);
  std::vector<std::string> words{"morval"};
  std::vector<std::size_t> wordEnds{nameEnd};
  for (std::size_t at = nameEnd;;) {
    at = commandLine.find_first_not_of(L" \t", at);
    if (at == std::wstring_view::npos) break;
    // A blank inside double quotes stays in the word ("--area "C:\My Files"");
    // the quotes themselves are not part of it.
    std::wstring word;
    bool quoted = false;
    std::size_t end = at;
    for (; end < commandLine.size(); ++end) {
      wchar_t c = commandLine[end];
      if (c == L'"')
        quoted = !quoted;
      else if (!quoted && (c == L' ' || c == L'\t'))
        break;
      else
        word += c;
    }
    words.push_back(utf8OfWide(word));
    wordEnds.push_back(end);
    at = end;
  }
  std::vector<const char*> argv;
  for (const std::string& word : words) argv.push_back(word.c_str());
  SplitCommandLine split;
  split.options = parseHostOptions(static_cast<int>(argv.size()), argv.data());
  std::size_t optionWords = words.size() - 1 - split.options.dosWords.size();
  std::size_t restFrom = wordEnds[optionWords];
  split.forTheRun =
      std::wstring(commandLine.substr(0, nameEnd)) + std::wstring(commandLine.substr(restFrom));
  return split;
}

void sayOnStandardError(const std::string& line) {
  std::fprintf(stderr, "morval: %s\n", line.c_str());
  std::fflush(stderr);
}

// Standard output gets what the program printed first, then the lines
// added beside it.
void printAfterTheRun(const std::string& bytes) {
  std::fflush(stdout);
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD written = 0;
  WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

bool isConsoleHandle(DWORD which) {
  DWORD mode;
  return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

// Redirected output is code page 437 bytes as DOS wrote them, or UTF-8
// when MORVAL_CHARSET says so.
GlyphEncoding standardOutputEncoding(const std::vector<std::wstring>& environment) {
  std::wstring chosen = windowsSetting(environment, L"MORVAL_CHARSET").value_or(L"");
  std::transform(chosen.begin(), chosen.end(), chosen.begin(), ::towlower);
  if (chosen == L"utf-8" || chosen == L"utf8") return GlyphEncoding::utf8();
  return GlyphEncoding::cp437Bytes();
}

// The host file of a DOS path: the drive's directory and the rest of the
// path, relative names taken from the current directory.
std::string hostPathOf(const std::string& dosPath, HostFiles& host, DosFiles& files) {
  DosPlace place = dosPlaceOf(dosPath, files);
  std::optional<std::wstring> root = host.driveRoot(place.drive);
  if (!root) return "";
  std::wstring path = *root;
  if (!path.empty() && path.back() != L'\\') path += L'\\';
  for (std::size_t i = 0; i < place.parts.size(); ++i)
    path += (i > 0 ? L"\\" : L"") + wideOfDos(place.parts[i]);
  return utf8OfWide(path);
}

std::string driveMappingOf(const std::string& dosPath, HostFiles& host, DosFiles& files) {
  int drive = dosDriveOf(dosPath, files);
  std::optional<std::wstring> root = host.driveRoot(drive);
  return root ? driveMappingLine(drive, utf8OfWide(*root)) : "";
}

HostNames hostNamesOf(RunFiles<HostFiles>& run) {
  WatchedFiles& files = run.watched;
  return HostNames{
      [&run, &files](const std::string& dosPath) { return hostPathOf(dosPath, run.host, files); },
      [&run, &files](const std::string& dosPath) {
        return driveMappingOf(dosPath, run.host, files);
      },
      std::nullopt,
      {},  // a Windows directory has no sticky bit
      run.host.areaRefusal()};
}

void leaveOutComspec(std::vector<std::wstring>& environment) {
  std::erase_if(environment, [](const std::wstring& s) {
    return s.size() >= 8 && std::equal(s.begin(), s.begin() + 8, L"COMSPEC=",
                                       [](wchar_t a, wchar_t b) { return towupper(a) == b; });
  });
}

// --check: the configuration and the list read as a run reads them, on
// files that keep every write in memory, with no command interpreter but
// the built-in one and no console; then the area's own files.
int checkArea(const SplitCommandLine& commandLine, const OperatorOutput& out) {
  std::vector<std::wstring> environment = hostEnvironment();
  leaveOutComspec(environment);
  RunFiles<HostFiles> run(environment, true);
  WatchedFiles& files = run.watched;

  VideoSetting display = videoSetting(environment);
  PcVideo video(display.adapter, display.mode, display.rows);
  std::unique_ptr<ConsoleSession> noSession;
  HostSystem system(commandLine.forTheRun, environment, files, screenOutputOf(noSession),
                    keyWaitOf(noSession));
  Platform machine = machineOn(files, system, video, noSession);
  Runtime runtime(machine);
  TrapWitness witness(files);
  ListReading reading;
  runListCheck(runtime, reading);

  HostNames names = hostNamesOf(run);
  std::string area = utf8OfWide(std::filesystem::current_path().wstring());
  // Only the cause line of a failure is told from these.
  RunEndFacts ended{
      .files = files, .witness = witness, .names = names, .hostDirectory = area, .copyNotes = {}};
  std::wstring ignore = windowsSetting(environment, L"MORVAL_CHECK_IGNORE").value_or(L"");
  AreaCheckFacts facts{ended,
                       reading,
                       run.host,
                       area,
                       names.hostPath("ZKFILES.BBS"),
                       names.hostPath(reading.configPath),
                       checkIgnoreNames(utf8OfWide(ignore)),
                       commandLine.options.json};
  return reportAreaCheck(facts, out);
}

// ---- Many areas

std::size_t consoleWidth(HANDLE console) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (GetConsoleScreenBufferInfo(console, &info) && info.dwSize.X > 0)
    return static_cast<std::size_t>(info.dwSize.X);
  return 80;
}

void writeTo(DWORD which, const std::string& bytes) {
  DWORD written = 0;
  WriteFile(GetStdHandle(which), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

// Each area is a run of morval.exe itself in its directory, given the DOS
// tail as typed; the progress goes to whichever standard handle is the
// console.
int runAreasOnHost(const SplitCommandLine& commandLine, const OperatorOutput& out) {
  const HostOptions& options = commandLine.options;
  std::string problem;
  std::optional<std::vector<std::string>> areas = namedAreas(options, problem);
  if (!areas) {
    out.say(problem);
    return kExitUsage;
  }
  BoardRequest request =
      boardRequestOf(options, std::move(*areas), isConsoleHandle(STD_OUTPUT_HANDLE));
  std::vector<std::string> arguments = areaRunOptions(options, request.forwardDosLines);
  std::wstring tail = commandLine.forTheRun.substr(programNameEnd(commandLine.forTheRun));

  DWORD progressHandle = isConsoleHandle(STD_OUTPUT_HANDLE)  ? STD_OUTPUT_HANDLE
                         : isConsoleHandle(STD_ERROR_HANDLE) ? STD_ERROR_HANDLE
                                                             : 0;
  BoardOutput board{out.say, [](const std::string& bytes) { writeTo(STD_OUTPUT_HANDLE, bytes); },
                    nullptr, 80};
  if (progressHandle != 0) {
    board.progress = [progressHandle](const std::string& bytes) { writeTo(progressHandle, bytes); };
    board.progressWidth = consoleWidth(GetStdHandle(progressHandle));
  }
  return runBoard(
      request, [&](const std::string& area) { return runAreaChild(area, arguments, tail); }, board);
}

}  // namespace

int runMorvalOnHost(int, char**) {
  // Standard error carries the operator's lines; in binary mode they get
  // no CR added, like everything else the program writes.
  _setmode(_fileno(stderr), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  SplitCommandLine commandLine = splitOptions(GetCommandLineW());
  const HostOptions& options = commandLine.options;
  OperatorOutput out{sayOnStandardError, printAfterTheRun, isConsoleHandle(STD_ERROR_HANDLE)};
  if (std::optional<int> answered = answerOptions(options, out)) return *answered;
  if (options.check && !options.manyAreas()) return checkArea(commandLine, out);
  if (options.manyAreas()) return runAreasOnHost(commandLine, out);

  std::vector<std::wstring> environment = hostEnvironment();
  // A trial's copies and deletes must stay in memory: the built-in
  // interpreter does them there, a host program would do them for real.
  if (options.trial) leaveOutComspec(environment);
  RunFiles<HostFiles> run(environment, options.trial);
  WatchedFiles& files = run.watched;

  VideoSetting display = videoSetting(environment);
  PcVideo video(display.adapter, display.mode, display.rows);
  std::unique_ptr<ConsoleSession> console = openConsoleSession(video);

  HostSystem system(commandLine.forTheRun, environment, files, screenOutputOf(console),
                    keyWaitOf(console));

  GlyphEncoding outputEncoding = standardOutputEncoding(environment);
  system.setStandardOutputForm(outputEncoding);
  if (options.quiet) system.leaveLinesOffRedirectedOutput();

  Platform machine = machineOn(files, system, video, console);
  Runtime runtime(machine);
  TrapWitness witness(files);
  runMorval(runtime);
  console.reset();  // the screen is given back before the operator's lines

  HostNames names = hostNamesOf(run);
  std::wstring exitSetting = windowsSetting(environment, L"MORVAL_EXIT").value_or(L"");
  bool dosExit = exitSetting == L"dos" || exitSetting == L"DOS";
  std::error_code noDirectory;
  std::filesystem::path here = std::filesystem::current_path(noDirectory);
  return reportRunEnd(
      {files, witness, names, run.trial.get(), outputEncoding, dosExit, options.json,
       utf8OfWide(here.wstring()), system.standardOutputEndsLine(), run.host.copyNotes()},
      out);
}

}  // namespace morval
