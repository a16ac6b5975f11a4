// The totals pass: counts the entries after the header region and adds up
// their sizes through the work file MORVAL.TMP.
#pragma once

#include <string_view>

#include "services/text.h"

namespace morval {

// The lines at the top of the list that are never counted: the header.
constexpr int kHeaderRegionLines = 9;

// The entries are counted exactly, in an integer.
struct ListTotals {
  long long entryCount = 0;
  double totalBytes = 0;
};

// Entry lines whose size columns hold something other than a size ending
// in column 21: their columns are read the old way, and the sysop is told.
struct UnreadSizes {
  long long lines = 0;
  long long firstLineNumber = 0;

  void note(long long lineNumber) {
    if (lines == 0) firstLineNumber = lineNumber;
    ++lines;
  }
};

// One list line after the header region as the pass reads it: a line that
// begins with eight blanks continues the entry above it; every line, that
// one too, gives the digits of a size (empty when it has none).
struct ListLineReading {
  bool continuation = false;
  text sizeDigits;
};
ListLineReading readListLine(const text& line, long long lineNumber, UnreadSizes& unread);

// The first column of the size that ends in column 21 of an entry line,
// as this pass finds it there; 0 when it finds none.
int sizeFirstColumn(std::string_view line);

ListTotals totalsPass();

}  // namespace morval
