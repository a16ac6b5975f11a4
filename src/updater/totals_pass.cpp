// The totals pass: every line after the nine header lines is an entry
// unless it is a continuation line; its size digits go to MORVAL.TMP, which
// is then read back as numbers and added up.
#include "updater/totals_pass.h"

#include <cmath>

#include "services/error_trap.h"
#include "services/seq_file.h"
#include "services/text.h"

namespace morval {

namespace {

constexpr int kInputChannel = 1;
constexpr int kOutputChannel = 2;

// Columns 14-17 hold the higher digits of the size and 19-21 the lowest
// three; the thousands separator in column 18 is skipped.
text sizeDigits(const text& line) {
  text digits;
  digits = trimBoth(midText(line, 14, 4)) + trimBoth(midText(line, 19, 3));
  return digits;
}

// The header region is always nine lines, whichever line holds the info
// line; a shorter list fails here reading past its end.
void skipHeaderRegion() {
  for (float skipped = 0; skipped < kHeaderRegionLines; skipped = skipped + 1.0f) {
    readLine(kInputChannel);
  }
}

float writeSizesAndCount() {
  const text continuation("        ");
  float entryCount = 0;
  openInput(text("ZKFILES.BBS"), kInputChannel);
  skipHeaderRegion();
  openOutput(text("MORVAL.TMP"), kOutputChannel);
  // As in the clean-up, the line read last is held while the next is read.
  text line;
  while (!atEnd(kInputChannel)) {
    line = readLine(kInputChannel);
    entryCount = entryCount + 1.0f;
    if (midText(line, 1, 8) == continuation) entryCount = entryCount + -1.0f;
    // Continuation lines are read for a size too.
    writeLine(kOutputChannel, sizeDigits(line));
  }
  close(kInputChannel);
  close(kOutputChannel);
  return entryCount;
}

// The work file is read as numeric items, not lines: an empty line adds 0,
// and a line holding two numbers adds both.
double addUpSizes() {
  double totalBytes = 0;
  openInput(text("MORVAL.TMP"), kInputChannel);
  while (!atEnd(kInputChannel)) {
    totalBytes = totalBytes + readNumber(kInputChannel, NumberKind::Double).dbl;
    if (std::isinf(totalBytes)) raiseError(6);
  }
  close(kInputChannel);
  return totalBytes;
}

}  // namespace

// MORVAL.TMP stays on disk; the header pass writes it afresh.
ListTotals totalsPass() {
  ListTotals totals;
  totals.entryCount = writeSizesAndCount();
  totals.totalBytes = addUpSizes();
  return totals;
}

}  // namespace morval
