// Placeholder until the command services land.
#include "services/dos_commands.h"

namespace morval {
text commandTail() { return text(); }
text todayText() { return text("01-01-1980"); }
void runCommand(const text&) {}
}  // namespace morval
