// A whole machine in memory for tests: the in-memory DOS files (with the
// last error kept over them, as a run keeps it over the host's, reached
// through a fault plan, empty until a test plants a fault) and system, a
// VGA display, a keyboard the test types on, and no screen to draw on.
#pragma once

#include "platform/last_error_files.h"
#include "platform/pc_video.h"
#include "platform/platform.h"
#include "platform/screen_renderer.h"
#include "test_doubles/fake_files.h"
#include "test_doubles/fake_keyboard.h"
#include "test_doubles/fake_system.h"
#include "test_doubles/faulty_files.h"

namespace morval {

// A DOS of the test's, a VGA display, a keyboard the test types on and no
// screen, over files that the test or fuzz target layers itself.
struct FakePc {
  explicit FakePc(DosFiles& files) : platform{files, system, video, keyboard, screen} {}
  // The platform refers to the members: a copy would refer to the original's.
  FakePc(const FakePc&) = delete;
  FakePc& operator=(const FakePc&) = delete;

  FakeSystem system;
  PcVideo video;
  FakeKeyboard keyboard;
  NoScreen screen;
  Platform platform;
};

struct FakeMachine {
  FakeFiles files;
  LastErrorFiles lastError{files};
  FaultyFiles faults{lastError};
  FakeSystem system;
  PcVideo video;
  FakeKeyboard keyboard;
  NoScreen screen;
  Platform platform{faults, system, video, keyboard, screen};

  FakeMachine() = default;
  // The platform refers to the members: a copy would refer to the original's.
  FakeMachine(const FakeMachine&) = delete;
  FakeMachine& operator=(const FakeMachine&) = delete;
};

}  // namespace morval
