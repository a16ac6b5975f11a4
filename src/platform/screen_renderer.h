// Shows the display model on whatever the host has for a screen. The
// console calls show() after every operation that may change what a PC
// screen would show, and before it waits for a key.
#pragma once

namespace morval {

class PcVideo;

class ScreenRenderer {
 public:
  virtual ~ScreenRenderer() = default;
  virtual void show(const PcVideo& video) = 0;
};

// For hosts without a screen to draw on (output redirected, tests).
class NoScreen : public ScreenRenderer {
 public:
  void show(const PcVideo&) override {}
};

}  // namespace morval
