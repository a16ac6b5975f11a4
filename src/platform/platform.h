// The machine the run-time services run on: the DOS file and system calls,
// the display and the keyboard. A host assembles one from its own pieces,
// a test from in-memory fakes; the services reach it through the runtime
// that runs on it.
#pragma once

namespace morval {

class DosFiles;
class DosSystem;
class PcVideo;
class BiosKeyboard;
class ScreenRenderer;

struct Platform {
  DosFiles& files;
  DosSystem& system;
  PcVideo& video;
  BiosKeyboard& keyboard;
  ScreenRenderer& screen;
};

}  // namespace morval
