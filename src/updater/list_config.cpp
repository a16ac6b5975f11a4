// Placeholder until the configuration step lands.
#include "updater/list_config.h"

#include "services/error_trap.h"

namespace morval {
text locateConfig() { return text("C:\\MORVAL.CFG"); }
ListConfig readConfig() { raiseError(53); }
}  // namespace morval
