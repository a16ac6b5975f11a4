// Placeholder until the info line lands.
#include "updater/info_line.h"

namespace morval {
text groupThousands(const text& number) { return number; }
text composeInfoText(const ListTotals&, const ListConfig&) { return text(); }
text frameInfoLine(const text& infoText, const ListConfig&) { return infoText; }
}  // namespace morval
