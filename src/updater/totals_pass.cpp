// Placeholder until the totals pass lands.
#include "updater/totals_pass.h"

namespace morval {
ListTotals totalsPass() { return {}; }
}  // namespace morval
