// Placeholder until the number text lands.
#include "services/number_text.h"

namespace morval {
DecimalDigits toDecimalDigits(double, int) { return {}; }
text formatSingle(float) { return text::result(" 0"); }
text formatDouble(double) { return text::result(" 0"); }
NumberScan scanNumber(const text&) { return {}; }
NumberValue parseNumber(const text&, NumberKind) { return {}; }
}  // namespace morval
