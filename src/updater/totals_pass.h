// The totals pass: counts the entries after the header region and adds up
// their sizes through the work file MORVAL.TMP.
#pragma once

namespace morval {

// The lines at the top of the list that are never counted: the header.
constexpr int kHeaderRegionLines = 9;

// The entries are counted exactly, in an integer.
struct ListTotals {
  long long entryCount = 0;
  double totalBytes = 0;
};

ListTotals totalsPass();

}  // namespace morval
