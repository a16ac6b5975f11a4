// The clean-up pass: the list is copied line by line to BUILD.ZK, dropping
// blank lines and blanking the leading zero of each date, and the copy then
// replaces the list.
#include "updater/cleanup_pass.h"

#include <string_view>

#include "services/dos_commands.h"
#include "services/error_trap.h"
#include "services/seq_file.h"
#include "updater/totals_pass.h"

namespace morval {

namespace {

constexpr int kListChannel = 1;
constexpr int kBuildChannel = 2;

// Column 24 holds the first digit of an entry's date.
bool dateBeginsWithZero(std::string_view line) { return line.size() >= 24 && line[23] == '0'; }

// Columns 1-23 keep their places; the rest is cut at column 80 and loses
// its trailing blanks.
text withDateZeroBlanked(const text& line) {
  text digit;
  digit = midText(line, 24, 1);
  if (dateBeginsWithZero(line.bytes())) digit = text(" ");
  text rebuilt;
  rebuilt = midText(line, 1, 23) + digit + trimRight(midText(line, 25, 56));
  return rebuilt;
}

}  // namespace

// A line of blanks is blank; a tab or any other byte keeps it.
bool cleanupDropsLine(const ListConfig& config, const text& line) {
  return config.stripBlankLines.bytes() == "Y" && trimRight(line).empty();
}

bool cleanupBlanksDateZero(const ListConfig& config, const text& line) {
  return config.stripDateZero.bytes() == "Y" && !cleanupDropsLine(config, line) &&
         dateBeginsWithZero(line.bytes());
}

// The options are compared exactly: only "Y" switches a rule on, and only
// both options "N" skip the pass.
void cleanupPass(const ListConfig& config) {
  const text yes("Y");
  const text no("N");
  if (config.stripBlankLines == no && config.stripDateZero == no) return;

  openInput(text("ZKFILES.BBS"), kListChannel);
  openOutput(text("BUILD.ZK"), kBuildChannel);
  // The line read last is still held while the next one is read, so two
  // long lines in a row can exhaust the text storage where one does not.
  text line;
  int linesKept = 0;
  while (!atEnd(kListChannel)) {
    line = readLine(kListChannel);
    if (cleanupDropsLine(config, line)) continue;
    if (config.stripDateZero == yes) line = withDateZeroBlanked(line);
    writeLine(kBuildChannel, line);
    ++linesKept;
  }
  close(kListChannel);
  close(kBuildChannel);
  // A list that ends inside the header region fails the totals pass right
  // after this one. Failing here instead keeps it as it was: a list that is
  // no DOS text list (Unix line ends make it one long line) would otherwise
  // be cut to 80 columns and copied over itself before the run fails.
  if (linesKept < kHeaderRegionLines) raiseError(errors::kInputPastEndOfFile);

  runCommand(text("Copy BUILD.ZK ZKFILES.BBS >NUL:"));
  runCommand(text("DEL BUILD.ZK"));
}

}  // namespace morval
