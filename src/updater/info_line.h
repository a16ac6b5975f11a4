// The info text ("Dirrectory Contains ... Bytes In ... Files.") and the
// framed info line that replaces a header line of the list.
#pragma once

#include "services/text.h"
#include "updater/list_config.h"
#include "updater/totals_pass.h"

namespace morval {

text groupThousands(const text& number);
// The file count as the info text shows it: " 42".
text countText(long long entries);
text composeInfoText(const ListTotals& totals, const ListConfig& config);
text frameInfoLine(const text& infoText, const ListConfig& config);

}  // namespace morval
