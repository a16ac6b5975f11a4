// The header replacement pass: writes the framed info line into the list in
// place of the configured line.
#pragma once

#include "services/text.h"
#include "updater/list_config.h"

namespace morval {

void replaceHeaderLine(const ListConfig& config, const text& infoText);

}  // namespace morval
