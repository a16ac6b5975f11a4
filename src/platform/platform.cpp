#include "platform/platform.h"

#include <cstdlib>

namespace morval {

namespace {
Platform* installed = nullptr;
}

Platform& platform() {
  if (installed == nullptr) std::abort();  // a service ran before start-up
  return *installed;
}

void installPlatform(Platform& machine) { installed = &machine; }

}  // namespace morval
