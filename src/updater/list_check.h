// The check of a list against its area, the DOS side: the configuration
// and the list read as a run reads them, the list refused where a run
// refuses it, and the header line a run would leave now. It runs on files that hold every write in
// memory (the clean-up and totals passes it borrows write their work files), so that the area is
// left as it was.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "updater/info_line_place.h"

namespace morval {

class Runtime;

// One entry line of the list: its file's name as written (code page 437)
// and the size the totals pass reads from it.
struct ListedEntry {
  std::string name;
  long long line = 0;
  double listedSize = 0;
};

struct ListReading {
  std::string configPath;  // the DOS path MORVAL.CFG was read from
  std::vector<ListedEntry> entries;
  // What the clean-up would tidy: blank lines it drops, dates whose
  // leading zero it blanks.
  long long blankLines = 0;
  long long datesChanged = 0;
  // The list's first lines as they stand, before any step of a run.
  std::vector<std::string> headerRegion;
  // The header line a run replaces, as the list holds it now and as the
  // run would leave it (code page 437).
  long long headerLine = 0;
  std::string headerNow;
  std::string headerRun;
  // Where the info line would go when a run refuses it: the entry it
  // would replace or stand below (or line 1, for a number below 1).
  std::optional<MisplacedInfoLine> misplacedInfoLine;
};

// The first word of an entry line: up to the first blank, and no further
// than column 12 where a size is glued to the name. Empty for a line that
// begins with a blank.
std::string entryName(const std::string& line);

// The entry a line after the header region holds, read as the totals pass
// reads it; nothing for a continuation line or one that begins with a
// blank.
struct UnreadSizes;
class text;
std::optional<ListedEntry> listedEntryOf(const text& line, long long lineNumber, UnreadSizes& told);

// The check's run on the runtime in use: start-up, the reading, the
// ending. A failure is trapped as in a run (the cause is in the operator
// notes) and ends it; `reading` then holds what was read before.
int runListCheck(Runtime& runtime, ListReading& reading);

}  // namespace morval
