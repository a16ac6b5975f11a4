// A keyboard for tests: key words queued by the test, read in order.
#pragma once

#include <deque>

#include "platform/bios_keyboard.h"

namespace morval {

class FakeKeyboard : public BiosKeyboard {
 public:
  bool enhancedFunctions = true;
  std::deque<std::uint16_t> buffer;  // scan code high byte, character low
  bool gone = false;                 // the keys' terminal went away

  void type(std::uint16_t keyWord) { buffer.push_back(keyWord); }

  bool enhanced() override { return enhancedFunctions; }
  std::optional<std::uint16_t> peekKey() override {
    if (buffer.empty()) return std::nullopt;
    return buffer.front();
  }
  std::uint16_t readKey() override {
    std::uint16_t key = buffer.front();
    buffer.pop_front();
    return key;
  }
  bool ended() override { return gone; }
};

}  // namespace morval
