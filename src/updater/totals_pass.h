// The totals pass: counts the entries after the header region and adds up
// their sizes through the work file MORVAL.TMP.
#pragma once

namespace morval {

struct ListTotals {
  float entryCount = 0;
  double totalBytes = 0;
};

ListTotals totalsPass();

}  // namespace morval
