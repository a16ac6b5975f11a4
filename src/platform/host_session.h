// What a host's own terminal or console gives a run while the host holds
// it: the screen the display model is shown on, the keyboard BIOS and
// DOS's flush-and-wait. Where a standard handle is redirected, the screen
// shows nothing or the keyboard never has a key. Each host's session
// (platform/terminal-posix.h, platform/console_host-win32.h) fills them in
// and adds DOS direct console output.
#pragma once

#include <memory>
#include <utility>

#include "platform/bios_keyboard.h"
#include "platform/screen_renderer.h"

namespace morval {

class HostSession {
 public:
  virtual ~HostSession() = default;
  HostSession(const HostSession&) = delete;
  HostSession& operator=(const HostSession&) = delete;

  ScreenRenderer& screen() { return *screen_; }
  BiosKeyboard& keyboard() { return *keyboard_; }
  // DOS function 0Ch with AL = 07h on the host's keys; nothing without them.
  void flushAndWaitKey() {
    if (hostKeyboard_ != nullptr) hostKeyboard_->dropTypedAheadAndWait();
  }

 protected:
  HostSession() = default;

  // The host's own keyboard; without one, the keys are NoKeys.
  void takeKeyboard(std::unique_ptr<HostKeyboard> keys) {
    hostKeyboard_ = keys.get();
    keyboard_ = std::move(keys);
  }
  void takeNoKeys() { keyboard_ = std::make_unique<NoKeys>(); }

  std::unique_ptr<ScreenRenderer> screen_;

 private:
  std::unique_ptr<BiosKeyboard> keyboard_;
  HostKeyboard* hostKeyboard_ = nullptr;
};

}  // namespace morval
