#include "updater/info_line_place.h"

#include <cstdio>

#include "services/error_trap.h"
#include "services/operator_notes.h"
#include "services/seq_file.h"
#include "services/text.h"
#include "updater/cleanup_pass.h"
#include "updater/list_config.h"
#include "updater/step_notes.h"
#include "updater/summary_report.h"
#include "updater/totals_pass.h"

namespace morval {

namespace {

constexpr int kListChannel = 1;
// A quoted entry is cut here, so that the cause stays one line.
constexpr std::size_t kQuotedEntry = 40;

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isBlank(char c) { return c == ' '; }

// Columns are 1-based, as a list's layout is told.
char column(std::string_view line, std::size_t at) {
  return at <= line.size() ? line[at - 1] : ' ';
}

bool nameInColumnsOneToTwelve(std::string_view line) {
  if (isBlank(column(line, 1))) return false;
  std::size_t end = 1;
  while (end <= 12 && !isBlank(column(line, end))) ++end;
  for (std::size_t at = end; at <= 13; ++at)
    if (!isBlank(column(line, at))) return false;
  return true;
}

// Digits and separators right-aligned in columns 14-21.
bool sizeEndingInColumnTwentyOne(std::string_view line) {
  if (!isDigit(column(line, 21)) || !isBlank(column(line, 22))) return false;
  std::size_t at = 21;
  while (at >= 14 && (isDigit(column(line, at)) || column(line, at) == ',')) --at;
  for (; at >= 14; --at)
    if (!isBlank(column(line, at))) return false;
  return true;
}

// mm-dd-yy from column 24; the clean-up may have blanked the month's zero.
bool dateFromColumnTwentyFour(std::string_view line) {
  char separator = column(line, 26);
  if (!isBlank(column(line, 23)) || (separator != '-' && separator != '/')) return false;
  bool month =
      (isDigit(column(line, 24)) || isBlank(column(line, 24))) && isDigit(column(line, 25));
  return month && isDigit(column(line, 27)) && isDigit(column(line, 28)) &&
         column(line, 29) == separator && isDigit(column(line, 30)) && isDigit(column(line, 31));
}

// -3, 0.5: the number as MORVAL.CFG gives it.
std::string shownNumber(float number) {
  char shown[32];
  std::snprintf(shown, sizeof shown, "%g", static_cast<double>(number));
  return shown;
}

}  // namespace

bool isFileEntryLine(std::string_view line) {
  return nameInColumnsOneToTwelve(line) && sizeEndingInColumnTwentyOne(line) &&
         dateFromColumnTwentyFour(line);
}

std::optional<MisplacedInfoLine> misplacedInfoLine(const ListConfig& config) {
  bool belowOne = config.infoLineNumber < 1;
  long long infoLine = replacedLineOf(config.infoLineNumber);
  std::optional<MisplacedInfoLine> found;
  openInput(text("ZKFILES.BBS"), kListChannel);
  // A list that ends before the line is told by the header pass's own
  // reading, as it always was.
  for (long long kept = 0; kept < infoLine && !found && !atEnd(kListChannel);) {
    text line = readLine(kListChannel);
    if (cleanupDropsLine(config, line)) continue;
    ++kept;
    if (belowOne || isFileEntryLine(line.bytes()))
      found = MisplacedInfoLine{infoLine, kept, std::string(line.bytes())};
  }
  close(kListChannel);
  if (belowOne && !found) found = MisplacedInfoLine{infoLine, 1, ""};
  return found;
}

void refuseMisplacedInfoLine(const ListConfig& config) {
  if (std::optional<MisplacedInfoLine> misplaced = misplacedInfoLine(config)) {
    noteStep(StepNote{RunStep::placingInfoLine, "ZKFILES.BBS", config.infoLineNumber, false, false,
                      misplaced->line, misplaced->lineText});
    raiseError(errors::kPathFileAccessError);
  }
  long long infoLine = replacedLineOf(config.infoLineNumber);
  if (infoLine > kHeaderRegionLines)
    warnOperator("line 3 of MORVAL.CFG puts the info line on line " + std::to_string(infoLine) +
                 " of ZKFILES.BBS, below its " + std::to_string(kHeaderRegionLines) +
                 " header lines: that line is counted as a file");
}

std::string whyTheInfoLineIsMisplaced(float infoLineNumber, long long line,
                                      const std::string& lineText, const ShownText& shown) {
  std::string quoted = lineText.size() > kQuotedEntry
                           ? shown(lineText.substr(0, kQuotedEntry)) + "..."
                           : shown(lineText);
  const char* nothingWritten = "; nothing was written: ";
  if (infoLineNumber < 1)
    return "line 3 of MORVAL.CFG gives " + shownNumber(infoLineNumber) +
           ", below 1, so the info line would replace line 1 (\"" + quoted + "\")" +
           nothingWritten + "give the number of a header line there";
  long long infoLine = replacedLineOf(infoLineNumber);
  std::string which =
      line == infoLine ? "and that line" : "and line " + std::to_string(line) + " above it";
  return "the info line would replace line " + std::to_string(infoLine) + ", " + which +
         " is a file entry (\"" + quoted + "\")" + nothingWritten +
         "add header lines above the entries, or change line 3 of MORVAL.CFG";
}

}  // namespace morval
