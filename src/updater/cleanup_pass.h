// The clean-up pass: drops blank lines and blanks the leading zero of dates.
#pragma once

#include "updater/list_config.h"

namespace morval {

void cleanupPass(const ListConfig& config);

// What the pass does to one line: drops it as blank, or blanks the leading
// zero of its date (column 24).
bool cleanupDropsLine(const ListConfig& config, const text& line);
bool cleanupBlanksDateZero(const ListConfig& config, const text& line);

}  // namespace morval
