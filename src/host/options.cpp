#include "host/options.h"

#include <getopt.h>

#include <algorithm>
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

// What an option does with its value ("" when it takes none): nothing
// when the value is good, else the line that says what is allowed.
using Apply = std::optional<std::string> (*)(HostOptions&, const std::string& value);

// One option: its names, the name of its value in the help (none when it
// takes none), what it does, and its lines in the help. A new option is
// one row.
struct OptionRow {
  char shortName;
  const char* longName;
  const char* valueName;
  Apply apply;
  const char* help;
};

template <bool HostOptions::*flag>
std::optional<std::string> set(HostOptions& options, const std::string&) {
  options.*flag = true;
  return std::nullopt;
}

std::optional<std::string> jobCount(HostOptions& options, const std::string& text) {
  int count = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || count < 1 ||
      count > kMostJobs)
    return "-j needs a number from 1 to " + std::to_string(kMostJobs);
  options.jobs = count;
  options.jobsGiven = true;
  return std::nullopt;
}

std::optional<std::string> area(HostOptions& options, const std::string& directory) {
  if (directory.empty()) return "--area needs a directory";
  options.areas.push_back(directory);
  return std::nullopt;
}

std::optional<std::string> areasFrom(HostOptions& options, const std::string& file) {
  if (file.empty()) return "--areas-from needs a file name (\"-\" for standard input)";
  options.areasFrom = file;
  return std::nullopt;
}

const OptionRow kOptions[] = {
    {'n', "dry-run", nullptr, set<&HostOptions::trial>,
     "  -n, --dry-run  run on the real files with every write held in memory, then\n"
     "                 print what the run would change; nothing is written\n"},
    {'c', "check", nullptr, set<&HostOptions::check>,
     "  -c, --check    report where ZKFILES.BBS and the files of its area disagree\n"
     "                 (missing, unlisted, other sizes, empty files, names DOS cannot\n"
     "                 open, entries listed twice, a stale header); nothing is written\n"},
    {0, "sync", nullptr, set<&HostOptions::sync>,
     "  --sync         first bring ZKFILES.BBS in step with the files of its area:\n"
     "                 add the files it lacks (an archive's FILE_ID.DIZ or DESC.SDI\n"
     "                 as the description) and correct sizes; with --dry-run, print\n"
     "                 the change as a unified diff\n"},
    {0, "prune", nullptr, set<&HostOptions::prune>,
     "  --prune        with --sync, also remove the entries whose files are gone\n"},
    {'q', "quiet", nullptr, set<&HostOptions::quiet>,
     "  -q, --quiet    leave the DOS program's lines off a redirected standard output\n"},
    {0, "json", nullptr, set<&HostOptions::json>,
     "  --json         write the result on standard output as one JSON object a line\n"
     "                 (with --check: the check's report)\n"},
    {0, "area", "DIR", area,
     "  --area DIR     update the file area in DIR (may be given again); each area\n"
     "                 is a whole run of its own, and no key is waited for\n"},
    {0, "areas-from", "FILE", areasFrom,
     "  --areas-from FILE  the areas named in FILE, one directory a line (\"-\" is\n"
     "                 standard input; blank lines and lines starting with # skipped)\n"},
    {'j', "jobs", "N", jobCount,
     "  -j, --jobs N   run N areas at once (1 by default, at most 64)\n"},
    {'h', "help", nullptr, set<&HostOptions::help>, "  -h, --help, /? print this help and end\n"},
    {'V', "version", nullptr, set<&HostOptions::version>,
     "  -V, --version  print the version and end\n"},
};

// getopt_long's code for an option without a short name.
constexpr int kLongOnly = 256;

int codeOf(std::size_t row) {
  char letter = kOptions[row].shortName;
  return letter != 0 ? letter : kLongOnly + static_cast<int>(row);
}

const OptionRow* rowOf(int code) {
  for (std::size_t row = 0; row < std::size(kOptions); ++row)
    if (codeOf(row) == code) return &kOptions[row];
  return nullptr;
}

// The option string and table getopt_long reads: "+" stops at the first
// word that is not an option (the DOS argument), ":" tells a missing value
// from an unknown option.
struct GetoptTables {
  std::string shortOptions = "+:";
  std::vector<option> longOptions;
  GetoptTables() {
    for (std::size_t row = 0; row < std::size(kOptions); ++row) {
      const OptionRow& r = kOptions[row];
      int takes = r.valueName ? required_argument : no_argument;
      if (r.shortName != 0) shortOptions += std::string(1, r.shortName) + (r.valueName ? ":" : "");
      longOptions.push_back({r.longName, takes, nullptr, codeOf(row)});
    }
    longOptions.push_back({nullptr, 0, nullptr, 0});
  }
};

// The long options whose names begin with what was typed, for the word
// of an ambiguous abbreviation.
std::vector<std::string> longOptionsBeginning(std::string_view typed) {
  std::vector<std::string> names;
  for (const OptionRow& row : kOptions)
    if (std::string_view(row.longName).starts_with(typed))
      names.push_back("--" + std::string(row.longName));
  return names;
}

std::string optionWord(const OptionRow& row, bool asLong) {
  return asLong || row.shortName == 0 ? "--" + std::string(row.longName)
                                      : std::string("-") + row.shortName;
}

// What getopt_long's '?' or ':' meant, from the word it was reading.
UsageError usageError(int code, std::string_view word) {
  bool isLong = word.starts_with("--");
  std::string typed(isLong ? word.substr(0, word.find('=')) : word);
  const OptionRow* row = rowOf(optopt);
  const char* tryHelp = " (try morval --help)";
  // A missing value (some getopt_long give ':' for a value given to an
  // option that takes none, too).
  if (code == ':' && row && row->valueName) {
    HostOptions ignored;
    return {optionWord(*row, isLong), row->apply(ignored, "").value_or("")};
  }
  if (isLong && row)
    return {typed, "option " + optionWord(*row, true) + " takes no value" + tryHelp};
  if (isLong) {
    std::vector<std::string> names = longOptionsBeginning(typed.substr(2));
    if (names.size() > 1) {
      std::string list = names[0];
      for (std::size_t i = 1; i < names.size(); ++i)
        list += (i + 1 == names.size() ? " or " : ", ") + names[i];
      return {typed, "option " + typed + " is ambiguous: " + list + tryHelp};
    }
    return {typed, "unknown option " + typed + tryHelp, true};
  }
  std::string letter = std::string("-") + static_cast<char>(optopt);
  return {letter, "unknown option " + letter + tryHelp, true};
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
  static const GetoptTables tables;
  // getopt_long wants words it may write to; it does not change them.
  std::vector<std::string> copies(argv, argv + argc);
  std::vector<char*> words;
  for (std::string& copy : copies) words.push_back(copy.data());
  words.push_back(nullptr);

  HostOptions options;
  if (argc < 1) return options;
  opterr = 0;
  optind = 0;  // start afresh: every host and test parses more than once
  for (;;) {
    int at = std::max(optind, 1);
    int code = getopt_long(argc, words.data(), tables.shortOptions.c_str(),
                           tables.longOptions.data(), nullptr);
    if (code == -1) {
      bool endedByDashes = optind == at + 1 && copies[static_cast<std::size_t>(at)] == "--";
      if (endedByDashes || optind >= argc || copies[static_cast<std::size_t>(optind)] != "/?")
        break;
      options.help = true;
      ++optind;
      continue;
    }
    const OptionRow* row = code == '?' || code == ':' ? nullptr : rowOf(code);
    if (!row) {
      options.wrong = usageError(code, copies[static_cast<std::size_t>(at)]);
      return options;
    }
    if (std::optional<std::string> refused = row->apply(options, optarg ? optarg : "")) {
      options.wrong = UsageError{
          optionWord(*row, copies[static_cast<std::size_t>(at)].starts_with("--")), *refused};
      return options;
    }
  }
  for (int word = optind; word < argc; ++word)
    options.dosWords.push_back(copies[static_cast<std::size_t>(word)]);
  takeConfigFileAsItsDirectory(options);
  return options;
}

std::vector<OptionNames> hostOptionNames() {
  std::vector<OptionNames> names;
  for (const OptionRow& row : kOptions)
    names.push_back({row.shortName, row.longName, row.valueName != nullptr});
  return names;
}

std::vector<std::string> optionWarnings(const HostOptions& options) {
  std::vector<std::string> warnings;
  if (options.jobsGiven && !options.manyAreas())
    warnings.push_back("-j does nothing without --area or --areas-from: one area is run");
  return warnings;
}

std::string usageText() {
  std::string optionLines;
  for (const OptionRow& row : kOptions) optionLines += row.help;
  return "Usage: morval [OPTION]... [--] [DIRECTORY]\n"
         "Updates ZKFILES.BBS, the file list of the file area in the current directory:\n"
         "drops blank lines and the leading zero of dates, counts the files, adds up\n"
         "their sizes and writes the totals into a header line, as MORVAL.CFG says.\n"
         "\n"
         "DIRECTORY is the DOS directory of MORVAL.CFG (C:\\ when none is given), e.g.\n"
         "C:\\BBS\\CFG; a directory whose name starts with '-' needs \"--\" before it.\n"
         "\n"
         "Options (before DIRECTORY; short ones may be combined, as -nq, and long\n"
         "ones shortened while no other begins the same, as --dry):\n" +
         optionLines +
         "  --             end of the options\n"
         "\n"
         "Settings (environment):\n" MORVAL_DRIVE_LINES

         "  MORVAL_CHARSET=utf-8       write redirected output as UTF-8, not code page 437\n"
         "  MORVAL_EXIT=dos            exit status 0 on every path, as under DOS\n"
         "  MORVAL_DATE=YYYY-MM-DD     the date taken for today\n"
         "  MORVAL_LOCK_WAIT=SECONDS   how long to wait for another run in the area (60)\n"
         "  MORVAL_VIDEO=ADAPTER[:ROWS][:modeN]  the PC display to act as "
         "(vga)\n" MORVAL_INTERPRETER_LINES
         "  MORVAL_HARD_LINKS=refuse   keep a list that has other names (hard links) as it\n"
         "                             is, instead of updating it under this name (warn)\n"
         "  MORVAL_DOS_VERSION=N.NN    the DOS version the program is told it runs on\n"
         "  MORVAL_CHECK_IGNORE=NAMES  files --check need not find listed (FILES.BBS:...)\n"
         "                             and --sync does not add\n"
         "  MORVAL_SYNC_LINES=N        the most lines of a new entry's description (10)\n"
         "  MORVAL_SYNC_NO_DESCRIPTION=TEXT  the description of a file without one\n"
         "  NO_COLOR=1                 draw the screen without colour\n"
         "\n"
         "A value a setting does not take is warned of and ignored.\n"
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
