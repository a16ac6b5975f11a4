// What the host takes from its command line before the DOS argument: the
// options, and what becomes of a run's end as the exit status. Shared by
// every host's assembly of a run.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/error_trap.h"

namespace morval {

// What is wrong with a command line: the word at fault as given (for the
// "did you mean" hint; "-x" for a letter inside "-nxq") and the line that
// says what is wrong, without "morval: ".
struct UsageError {
  std::string word;
  std::string line;
  bool unknown = false;  // no option has the name
};

struct HostOptions {
  bool help = false;
  bool version = false;
  bool trial = false;  // --dry-run
  bool check = false;  // --check: the list against its area, nothing written
  bool sync = false;   // --sync: the list brought in step with its area first
  bool prune = false;  // --prune: a sync removes the entries whose files are gone
  bool quiet = false;  // -q: no DOS lines on a redirected standard output
  bool json = false;   // --json: the result as one JSON object a line
  // The file areas of a run over many (--area, in order, then the lines of
  // --areas-from); none for the one area of the working directory.
  std::vector<std::string> areas;
  std::optional<std::string> areasFrom;  // a file of area lines, "-" standard input
  int jobs = 1;                          // -j N: areas run at once
  bool jobsGiven = false;
  std::optional<UsageError> wrong;    // the command line cannot be run
  std::vector<std::string> dosWords;  // the DOS argument's words, in order
  // The DOS argument as given when it named MORVAL.CFG itself; dosWords
  // then name its directory.
  std::optional<std::string> configFileGiven;

  bool manyAreas() const { return !areas.empty() || areasFrom.has_value(); }
};

// Options come first and end at "--" or at the first word that is not one;
// everything after that is the DOS argument, as it is. Short options may
// be combined ("-nq", "-qj4"), a long one abbreviated while it is the only
// one its letters begin ("--dry"), a value given as "--jobs=4", "--jobs 4",
// "-j4" or "-j 4"; "/?" asks for the help as DOS programs did. A DOS
// argument naming MORVAL.CFG itself names its directory.
HostOptions parseHostOptions(int argc, const char* const* argv);

// The note a run gives when its DOS argument named MORVAL.CFG itself.
std::string configFileNote(const HostOptions& options);

// An option's names as the command line spells them, for the hints and
// for tests that walk every option.
struct OptionNames {
  char shortName;             // 0: none
  std::string_view longName;  // without "--"
  bool takesValue;
};
std::vector<OptionNames> hostOptionNames();

// The most areas run at once (-j).
constexpr int kMostJobs = 64;

// Warnings of options that do nothing on this command line, without
// "morval: ".
std::vector<std::string> optionWarnings(const HostOptions& options);

std::string usageText();
const char* versionText();

// Exit statuses: 0 the update completed, 1 the run ended on the help
// screen, 2 a usage error, 3 the fatal report, 4 the run ended on the help
// screen because another program was in the way (nothing was written; a
// later run may succeed). MORVAL_EXIT=dos gives 0 on every path of a run,
// as DOS did.
constexpr int kExitCompleted = 0;
constexpr int kExitHelpScreen = 1;
constexpr int kExitUsage = 2;
constexpr int kExitFatal = 3;
constexpr int kExitInTheWay = 4;
int exitStatusOf(RunEnd end, bool inTheWay, bool dosExit);

// A check's exit statuses, as diff(1) gives them: 0 the list and its area
// agree, 1 they differ (or a run would refuse the list), 2 a usage error,
// 3 the check could not be made, 4 another program holds the area, as for a
// run. MORVAL_EXIT=dos does not apply.
constexpr int kExitCheckInStep = 0;
constexpr int kExitCheckDiffers = 1;
constexpr int kExitCheckFailed = 3;
constexpr int kExitCheckBusy = kExitInTheWay;

}  // namespace morval
