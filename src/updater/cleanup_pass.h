// The clean-up pass: drops blank lines and blanks the leading zero of dates.
#pragma once

#include "updater/list_config.h"

namespace morval {

void cleanupPass(const ListConfig& config);

}  // namespace morval
