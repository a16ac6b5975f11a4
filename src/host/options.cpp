#include "host/options.h"

#include <cctype>
#include <charconv>
#include <string_view>

#ifndef MORVAL_VERSION
#define MORVAL_VERSION "unknown"
#endif

// The lines of the help that differ between the hosts: what a drive is,
// the command interpreter, and where the manual is.
#ifdef _WIN32
#define MORVAL_DRIVE_LINES                                                    \
  "  MORVAL_DRIVE_<LETTER>=DIR  a directory taken as a DOS drive, as SUBST\n" \
  "                             makes one; other drives are Windows's own\n"
#define MORVAL_INTERPRETER_LINES                                                \
  "  COMSPEC=PROGRAM            not needed: the copies over the list are the\n" \
  "                             program's own (cmd.exe's COPY is not atomic)\n"
#define MORVAL_MANUAL_LINE "See morval.txt and README.txt beside morval.exe.\n"
#else
#define MORVAL_DRIVE_LINES \
  "  MORVAL_DRIVE_<LETTER>=DIR  the host directory of a DOS drive (C: is /)\n"
#define MORVAL_INTERPRETER_LINES \
  "  COMSPEC=PROGRAM            a command interpreter for COPY and DEL\n"
#define MORVAL_MANUAL_LINE "See morval(1).\n"
#endif

namespace morval {

namespace {

// The value of an option that takes one: glued on ("--area=DIR", "-j4") or
// the next word. Nothing when it is missing.
std::optional<std::string> optionValue(std::string_view word, std::string_view name, int& at,
                                       int argc, const char* const* argv) {
  std::string_view rest = word.substr(name.size());
  if (!rest.empty()) return std::string(rest.starts_with('=') ? rest.substr(1) : rest);
  if (at + 1 >= argc) return std::nullopt;
  return std::string(argv[++at]);
}

bool takesValue(std::string_view word, std::string_view name) {
  if (!word.starts_with(name)) return false;
  std::string_view rest = word.substr(name.size());
  // A short option may have its value glued on; a long one only after "=".
  return rest.empty() || rest.starts_with('=') || (name.size() == 2 && name[1] != '-');
}

std::optional<int> jobCount(const std::string& text) {
  int count = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
  if (error != std::errc() || end != text.data() + text.size() || count < 1) return std::nullopt;
  return count;
}

// A DOS argument that names MORVAL.CFG itself ("C:\BBS\CFG\MORVAL.CFG")
// means the directory it is in: the name is cut off, its separator kept.
void takeConfigFileAsItsDirectory(HostOptions& options) {
  constexpr std::string_view kConfigName = "MORVAL.CFG";
  if (options.dosWords.empty()) return;
  std::string& word = options.dosWords.back();
  if (word.size() < kConfigName.size()) return;
  std::size_t start = word.size() - kConfigName.size();
  for (std::size_t i = 0; i < kConfigName.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(word[start + i])) != kConfigName[i]) return;
  if (start > 0 && std::string_view("\\/:").find(word[start - 1]) == std::string_view::npos) return;
  std::string given;
  for (const std::string& each : options.dosWords) given += (given.empty() ? "" : " ") + each;
  options.configFileGiven = given;
  word.erase(start);
  if (options.dosWords.size() == 1 && word.empty()) word = ".";
}

}  // namespace

std::string configFileNote(const HostOptions& options) {
  std::string directory;
  for (const std::string& each : options.dosWords)
    directory += (directory.empty() ? "" : " ") + each;
  // "C:\BBS\CFG\" is shown as "C:\BBS\CFG"; a root keeps its separator.
  if (directory.size() > 1 && (directory.back() == '\\' || directory.back() == '/') &&
      directory[directory.size() - 2] != ':')
    directory.pop_back();
  return options.configFileGiven.value_or("") +
         " names the configuration file itself; its directory " + directory + " is used";
}

HostOptions parseHostOptions(int argc, const char* const* argv) {
  HostOptions options;
  int at = 1;
  for (; at < argc; ++at) {
    std::string_view word = argv[at];
    if (word == "--") {
      ++at;
      break;
    }
    if (word == "--help" || word == "-h" || word == "/?") {
      options.help = true;
    } else if (word == "--version" || word == "-V") {
      options.version = true;
    } else if (word == "--dry-run" || word == "-n") {
      options.trial = true;
    } else if (word == "--check" || word == "-c") {
      options.check = true;
    } else if (word == "--quiet" || word == "-q") {
      options.quiet = true;
    } else if (word == "--json") {
      options.json = true;
    } else if (takesValue(word, "--area")) {
      std::optional<std::string> area = optionValue(word, "--area", at, argc, argv);
      if (!area || area->empty()) {
        options.wrong = std::string(word);
        return options;
      }
      options.areas.push_back(*area);
    } else if (takesValue(word, "--areas-from")) {
      options.areasFrom = optionValue(word, "--areas-from", at, argc, argv);
      if (!options.areasFrom || options.areasFrom->empty()) {
        options.wrong = std::string(word);
        return options;
      }
    } else if (takesValue(word, "-j") || takesValue(word, "--jobs")) {
      std::string_view name = word.starts_with("--") ? "--jobs" : "-j";
      std::optional<std::string> value = optionValue(word, name, at, argc, argv);
      std::optional<int> jobs = value ? jobCount(*value) : std::nullopt;
      if (!jobs) {
        options.wrong = std::string(word) + (value ? " " + *value : "");
        return options;
      }
      options.jobs = *jobs;
    } else if (word.size() > 1 && word[0] == '-') {
      options.wrong = std::string(word);
      return options;
    } else {
      break;
    }
  }
  for (; at < argc; ++at) options.dosWords.emplace_back(argv[at]);
  takeConfigFileAsItsDirectory(options);
  return options;
}

const char* usageText() {
  return "Usage: morval [OPTION]... [--] [DIRECTORY]\n"
         "Updates ZKFILES.BBS, the file list of the file area in the current directory:\n"
         "drops blank lines and the leading zero of dates, counts the files, adds up\n"
         "their sizes and writes the totals into a header line, as MORVAL.CFG says.\n"
         "\n"
         "DIRECTORY is the DOS directory of MORVAL.CFG (C:\\ when none is given), e.g.\n"
         "C:\\BBS\\CFG; a directory whose name starts with '-' needs \"--\" before it.\n"
         "\n"
         "Options (before DIRECTORY):\n"
         "  -n, --dry-run  run on the real files with every write held in memory, then\n"
         "                 print what the run would change; nothing is written\n"
         "  -c, --check    report where ZKFILES.BBS and the files of its area disagree\n"
         "                 (missing, unlisted, other sizes, empty files, names DOS cannot\n"
         "                 open, entries listed twice, a stale header); nothing is written\n"
         "  -q, --quiet    leave the DOS program's lines off a redirected standard output\n"
         "  --json         write the result on standard output as one JSON object a line\n"
         "                 (with --check: the check's report)\n"
         "  --area DIR     update the file area in DIR (may be given again); each area\n"
         "                 is a whole run of its own, and no key is waited for\n"
         "  --areas-from FILE  the areas named in FILE, one directory a line (\"-\" is\n"
         "                 standard input; blank lines and lines starting with # skipped)\n"
         "  -j, --jobs N   run N areas at once (1 by default)\n"
         "  -h, --help, /? print this help and end\n"
         "  -V, --version  print the version and end\n"
         "  --             end of the options\n"
         "\n"
         "Settings (environment):\n" MORVAL_DRIVE_LINES
         "  MORVAL_CHARSET=utf-8       write redirected output as UTF-8, not code page 437\n"
         "  MORVAL_EXIT=dos            exit status 0 on every path, as under DOS\n"
         "  MORVAL_DATE=YYYY-MM-DD     the date taken for today\n"
         "  MORVAL_LOCK_WAIT=SECONDS   how long to wait for another run in the area (60)\n"
         "  MORVAL_VIDEO=ADAPTER[:ROWS][:modeN]  the PC display to act as "
         "(vga)\n" MORVAL_INTERPRETER_LINES
         "  MORVAL_CHECK_IGNORE=NAMES  files --check need not find listed (FILES.BBS:...)\n"
         "  NO_COLOR=1                 draw the screen without colour\n"
         "\n"
         "Exit status: 0 the list was updated; 1 the run ended on the help screen (the\n"
         "cause is said on standard error); 2 a usage error; 3 the fatal report; 4 another\n"
         "program was in the way (the area's lock was not had in time, or the list changed\n"
         "during the run): nothing was written, run again later.\n"
         "With --check: 0 the list and the area agree, 1 they differ, 3 no check was made.\n"
         "Over many areas: 0 when every area was updated, else the status of the first\n"
         "area that failed, 4 only when every failure was 4.\n" MORVAL_MANUAL_LINE
         "Report bugs to the morval developers, with the command, the\n"
         "lines morval printed and, if you can, MORVAL.CFG and the list.\n";
}

const char* versionText() {
  return "morval " MORVAL_VERSION
         "\n"
         "Copyright (C) 2026 The morval developers\n"
         "License MIT: <https://opensource.org/licenses/MIT>.\n"
         "This is free software: you are free to change and redistribute it.\n"
         "There is NO WARRANTY, to the extent permitted by law.\n";
}

int exitStatusOf(RunEnd end, bool inTheWay, bool dosExit) {
  if (dosExit) return kExitCompleted;
  switch (end) {
    case RunEnd::completed:
      return kExitCompleted;
    case RunEnd::trapped:
      return inTheWay ? kExitInTheWay : kExitHelpScreen;
    case RunEnd::fatal:
      break;
  }
  return kExitFatal;
}

}  // namespace morval
