// Where MORVAL.CFG puts the info line, judged before anything is written:
// the header pass writes it in place of a whole list line, so that line
// and every line above it must be header lines. A file entry there would
// be lost (or, above it, stand in the header, uncounted), so the run
// refuses such a list.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace morval {

struct ListConfig;

// A line of a file entry: a name from column 1 to at most column 12, a
// size that ends in column 21 and a date from column 24 (mm-dd-yy or
// mm/dd/yy, its leading zero blanked or not). Any other line, centred
// text, art or a line that starts with a blank, is a header line.
bool isFileEntryLine(std::string_view line);

// Why the info line may not go where the configuration puts it: its line
// number is below 1 (the header pass would put it over line 1), or the line
// it replaces (counted after the clean-up drops blank lines) or one above
// it is a file entry.
struct MisplacedInfoLine {
  long long infoLine = 0;  // the line the info line would replace
  long long line = 0;      // the line at fault: the first entry, or line 1
  std::string lineText;    // that line, code page 437
};

// The list ZKFILES.BBS read through the run's files, as the header pass
// will see it once the clean-up is done.
std::optional<MisplacedInfoLine> misplacedInfoLine(const ListConfig& config);

// The run's look: raises 75 for a misplaced info line, so that the run
// ends on the help screen with the list as it was (the step note keeps
// the line at fault for the cause), and warns of a line below the header
// region, which the totals pass counts as an entry.
void refuseMisplacedInfoLine(const ListConfig& config);

// What is wrong and what to do, for the configured number and the line at
// fault: its DOS text, cut to its first characters before it is shown (as
// the host shows a DOS text), so that no character is cut in two.
using ShownText = std::function<std::string(const std::string& dosText)>;
std::string whyTheInfoLineIsMisplaced(float infoLineNumber, long long line,
                                      const std::string& lineText, const ShownText& shown);

}  // namespace morval
