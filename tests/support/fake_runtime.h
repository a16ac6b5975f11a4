// A clean runtime on a whole machine in memory, for a test of the services
// or the passes: made with the test case, it is the runtime in use until
// the case ends.
#pragma once

#include "services/runtime.h"
#include "test_doubles/fake_platform.h"

namespace morval {

struct FakeRuntime : FakeMachine {
  Runtime runtime{platform};
};

}  // namespace morval
