// A clean runtime on a whole machine in memory, for a test of the services
// or the passes: made with the test case, it is the runtime in use until
// the case ends.
#pragma once

#include "platform/fake_platform.h"
#include "services/runtime.h"

namespace morval {

struct FakeRuntime : FakeMachine {
  Runtime runtime{platform};
};

}  // namespace morval
