// Placeholder until the header replacement pass lands.
#include "updater/header_pass.h"

namespace morval {
void replaceHeaderLine(const ListConfig&, const text&) {}
}  // namespace morval
