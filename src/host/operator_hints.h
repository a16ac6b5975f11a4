// Hints after a failed run's cause line, in the style of git's "hint:"
// lines: what a mistake at the command line looks like from the failure
// it caused, and what was probably meant. Shared by every host.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morval {

struct HintFacts {
  std::vector<std::string> dosWords;      // the DOS argument's words, as given
  bool driveCMapped = false;              // MORVAL_DRIVE_C names a directory
  bool configFailed = false;              // the run failed while finding or reading MORVAL.CFG
  bool configInCurrentDirectory = false;  // a MORVAL.CFG is there all the same
  // The command line is cmd's: a word in "/x" is an option too, quotes are
  // double, and backslashes are never taken out.
  bool windows = false;
};

// The hints, each without "hint: " and without a line end.
std::vector<std::string> hintsAfterFailure(const HintFacts& facts);

// A host path as the operator spelt it: its parts below what is on the
// disk have the DOS program's capitals (the command tail is upper-cased),
// and each such part that a typed word names, in any letter case, gets the
// letters of that word ("/srv/bbs/nocfg" typed, not "/srv/bbs/NOCFG").
std::string spelledAsTyped(const std::string& hostPath, const std::vector<std::string>& dosWords);

// For an unknown option: the known one it is probably a slip for, as
// "did you mean --dry-run?".
std::optional<std::string> optionHint(std::string_view wrong);

}  // namespace morval
