// The IBM PC keyboard BIOS (interrupt 16h) as the console polls it.
#pragma once

#include <cstdint>
#include <optional>

namespace morval {

class BiosKeyboard {
 public:
  virtual ~BiosKeyboard() = default;

  // Whether the enhanced functions 10h and 11h are used (the machine model
  // byte and the keyboard flags say so).
  virtual bool enhanced() = 0;
  // Function 01h or 11h: the key word waiting (scan code in the high byte,
  // character code in the low byte), left in the buffer; nothing when none.
  virtual std::optional<std::uint16_t> peekKey() = 0;
  // Function 00h or 10h: take the waiting key word out of the buffer.
  // Called only after peekKey said a key is waiting.
  virtual std::uint16_t readKey() = 0;
  // Whether no key can come any more: the terminal the keys came from went
  // away (hung up, closed). A PC's keyboard never ends.
  virtual bool ended() { return false; }
};

// The keyboard of a host's own terminal or console: an enhanced one (F11,
// F12), with DOS's flush-and-wait (function 0Ch with AL = 07h).
class HostKeyboard : public BiosKeyboard {
 public:
  bool enhanced() override { return true; }
  // Drops the keys typed ahead, then waits for one key and takes it; at
  // once when no key can come any more.
  virtual void dropTypedAheadAndWait() = 0;
};

// For hosts without a keyboard to read (input redirected): no key ever
// waits.
class NoKeys : public BiosKeyboard {
 public:
  bool enhanced() override { return true; }
  std::optional<std::uint16_t> peekKey() override { return std::nullopt; }
  std::uint16_t readKey() override { return 0; }
};

}  // namespace morval
