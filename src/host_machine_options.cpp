#include "host_machine_options.h"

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
#define MORVAL_INTERPRETER_LINES                                              \
  "  COMSPEC is not needed: the copies over the list are the program's own\n" \
  "  (cmd.exe's COPY would not replace the list in one step)\n"
#define MORVAL_MANUAL_LINE "See morval.txt and README.txt beside morval.exe.\n"
#else
#define MORVAL_DRIVE_LINES \
  "  MORVAL_DRIVE_<LETTER>=DIR  the host directory of a DOS drive (C: is /)\n"
#define MORVAL_INTERPRETER_LINES \
  "  COMSPEC=PROGRAM            a command interpreter for COPY and DEL\n"
#define MORVAL_MANUAL_LINE "See morval(1).\n"
#endif

namespace morval {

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
    } else if (word.size() > 1 && word[0] == '-') {
      options.wrong = std::string(word);
      return options;
    } else {
      break;
    }
  }
  for (; at < argc; ++at) options.dosWords.emplace_back(argv[at]);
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
         "  -h, --help, /? print this help and end\n"
         "  -V, --version  print the version and end\n"
         "  --             end of the options\n"
         "\n"
         "Settings (environment):\n" MORVAL_DRIVE_LINES
         "  MORVAL_CHARSET=utf-8       write redirected output as UTF-8, not code page 437\n"
         "  MORVAL_EXIT=dos            exit status 0 on every path, as under DOS\n"
         "  MORVAL_DATE=YYYY-MM-DD     the date taken for today\n"
         "  MORVAL_VIDEO=ADAPTER[:ROWS][:modeN]  the PC display to act as "
         "(vga)\n" MORVAL_INTERPRETER_LINES
         "\n"
         "Exit status: 0 the list was updated; 1 the run ended on the help screen (the\n"
         "cause is said on standard error); 2 a usage error; 3 the fatal "
         "report.\n" MORVAL_MANUAL_LINE;
}

const char* versionText() { return "morval " MORVAL_VERSION "\n"; }

int exitStatusOf(RunEnd end, bool dosExit) {
  if (dosExit) return kExitCompleted;
  switch (end) {
    case RunEnd::completed:
      return kExitCompleted;
    case RunEnd::trapped:
      return kExitHelpScreen;
    case RunEnd::fatal:
      break;
  }
  return kExitFatal;
}

}  // namespace morval
