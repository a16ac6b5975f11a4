// Placeholder until the clean-up pass lands.
#include "updater/cleanup_pass.h"

namespace morval {
void cleanupPass(const ListConfig&) {}
}  // namespace morval
