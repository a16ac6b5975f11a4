/*
 * Puts the outcome of a completed run into words for the operator. summaryText gives the totals
 * and the header line, while trialReport compares the versions of the list to tell what a real run
 * would change. The clean-up is not asked what it did: cleanupLine works it out by pairing the
 * lines of the list before and after. Both reports rest on dosLines and the grouping helpers.
 */
#include "updater/summary_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace morval {

namespace {

std::string groupedDigits(const std::string& plain) {
  std::string out;
  for (std::size_t i = 0; i < plain.size(); ++i) {
    // A comma goes in wherever a multiple of three digits remains: 3971416 has 7 characters, so
    // commas fall before indexes 1 and 4, giving 3,971,416. The sign test keeps -123456 from
    // becoming -,123,456.
    if (i > 0 && (plain.size() - i) % 3 == 0 && plain[i - 1] != '-') out += ',';
    out += plain[i];
  }
  return out;
}

std::string trimRightBlanks(std::string line) {
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

// The clean-up keeps each line's first 23 columns (the date's zero aside)
// and drops only blank lines, so a kept line is known by its start.
bool isBlank(const std::string& line) { return line.find_first_not_of(' ') == std::string::npos; }

bool keptAs(const std::string& original, const std::string& cleaned) {
  if (original == cleaned) return true;
  // A blank line may pair only with a blank line. A continuation line under 31 blanks also has 23
  // blank first columns, and would otherwise be taken for the blank line dropped before it.
  if (isBlank(original) || isBlank(cleaned)) return isBlank(original) && isBlank(cleaned);
  std::string start = original.substr(0, 23);
  std::string cleanedStart = cleaned.substr(0, 23);
  // Trailing blanks are ignored because the clean-up may have trimmed a line that ends within
  // these columns.
  return trimRightBlanks(start) == trimRightBlanks(cleanedStart);
}

// Index 23 is column 24, just past the columns keptAs compares, so a blanked zero never stops two
// lines from pairing.
bool dateZeroBlanked(const std::string& original, const std::string& cleaned) {
  return original.size() > 23 && original[23] == '0' && cleaned.size() > 23 && cleaned[23] == ' ';
}

// Walks both lists once, in order. An original line that does not match the next cleaned line
// counts as dropped, and that cleaned line waits for the next original. A line with its date
// changed and its end trimmed counts as a date only.
std::string cleanupLine(const std::string& before, const std::string& after) {
  std::vector<std::string> original = dosLines(before);
  std::vector<std::string> cleaned = dosLines(after);
  long dropped = 0, dates = 0, otherwise = 0;
  std::size_t next = 0;
  for (const std::string& line : original) {
    if (next < cleaned.size() && keptAs(line, cleaned[next])) {
      const std::string& kept = cleaned[next++];
      if (dateZeroBlanked(line, kept))
        ++dates;
      else if (kept != line)
        ++otherwise;
    } else {
      ++dropped;
    }
  }
  std::string said = "clean-up: " + plural(dropped, "blank line", "blank lines") + " dropped, " +
                     plural(dates, "date", "dates") + " changed";
  if (otherwise > 0)
    said += ", " + plural(otherwise, "other line", "other lines") +
            " cut at column 80 or trimmed of trailing blanks";
  return said;
}

}  // namespace

std::string byteCount(long long n) { return grouped(n) + (n == 1 ? " byte" : " bytes"); }

std::string plural(long n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

long long replacedLineOf(float infoLineNumber) {
  float before = infoLineNumber - 1.0f;
  if (!(before > 0.0f)) return 1;  // also NaN: the pass copies nothing
  constexpr float kMost = 1e15f;   // more lines than any list holds
  // With 8.5 the difference is 7.5, rounded up to 8 copied lines, so the result is 9. The cap
  // comes before the cast because converting a float too large for long long is undefined.
  return static_cast<long long>(std::ceil(std::min(before, kMost))) + 1;
}

std::vector<std::string> dosLines(const std::string& bytes) {
  // Without a 1Ah, find returns npos and substr takes all the bytes.
  std::string data = bytes.substr(0, bytes.find('\x1A'));
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < data.size()) {
    std::size_t cr = data.find('\r', at);
    if (cr == std::string::npos) {
      lines.push_back(data.substr(at));
      break;
    }
    lines.push_back(data.substr(at, cr - at));
    at = cr + 1;
    // Only an LF directly after the CR is skipped; a lone LF stays inside its line.
    if (at < data.size() && data[at] == '\n') ++at;
  }
  return lines;
}

// Room for every digit of the largest double (309) and a sign.
std::string grouped(double value) {
  char digits[320];
  // This format writes no exponent however large the value, so the grouping gets plain digits.
  std::snprintf(digits, sizeof digits, "%.0f", value);
  return groupedDigits(std::string(digits));
}

std::string grouped(long long value) { return groupedDigits(std::to_string(value)); }

std::string summaryLine(const RunSummary& summary, const std::string& dosDirectory, bool trial) {
  return dosDirectory + ": " + summaryText(summary, trial);
}

std::string summaryText(const RunSummary& summary, bool trial) {
  return grouped(summary.entryCount) + (summary.entryCount == 1 ? " file, " : " files, ") +
         grouped(summary.totalBytes) + " bytes; header line " + std::to_string(summary.headerLine) +
         (trial ? " would be updated (trial run, nothing written)" : " updated");
}

std::vector<std::string> trialReport(const ListVersions& list, const RunSummary& summary) {
  std::size_t text = summary.infoText.find_first_not_of(' ');
  std::string infoLine =
      "  info line: " + summary.infoText.substr(text == std::string::npos ? 0 : text);
  // The final list decides, so if it equals the first one, the report stops at two lines.
  if (list.afterHeader == list.before)
    return {"Trial run: nothing was written. A real run would change nothing.", infoLine};
  std::vector<std::string> report{
      "Trial run: nothing was written. A real run would change ZKFILES.BBS so:", infoLine};
  report.push_back("  " + (list.afterCleanup ? cleanupLine(list.before, *list.afterCleanup)
                                             : std::string("clean-up: not run (lines 4 and 5 of "
                                                           "MORVAL.CFG are both N)")));
  // The line before is looked up in the cleaned list when there is one, since dropped blank lines
  // shift the numbers and the header is replaced after the clean-up.
  std::vector<std::string> before = dosLines(list.afterCleanup.value_or(list.before));
  std::vector<std::string> after = dosLines(list.afterHeader);
  auto lineOf = [](const std::vector<std::string>& lines, long long number) {
    // Numbers are 1-based. A number past the end gives an empty string, and so does 0, which wraps
    // to a huge index.
    auto index = static_cast<std::size_t>(number - 1);
    return index < lines.size() ? lines[index] : std::string();
  };
  std::string number = std::to_string(summary.headerLine);
  report.push_back("  line " + number + " before: " + lineOf(before, summary.headerLine));
  report.push_back("  line " + number + " after:  " + lineOf(after, summary.headerLine));
  return report;
}

}  // namespace morval
