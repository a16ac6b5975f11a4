// The PC's keyboard on a real terminal's input (POSIX).
//
// The terminal is expected in raw mode with reads that never block (no line
// editing, no echo, no signal keys: Ctrl-C arrives as byte 03h; the
// terminal session sets it), and its bytes are decoded into BIOS key words
// (platform/key_decoder.h). Keys typed while nothing polls wait in the
// terminal's input queue. A poll that finds no key waits up to 10 ms for
// one, so that a program polling in a loop does not spin the processor; a
// lone ESC waits up to 50 ms for the rest of a sequence. A terminal that
// goes away (a hang-up, the end of file, an input error: the ssh session
// dropped with SIGHUP ignored) ends the keys for good: the console then
// ends the run as at the end of a redirected input, instead of polling a
// terminal that never answers.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/bios_keyboard.h"
#include "platform/key_decoder.h"

namespace morval {

class TerminalKeyboard : public HostKeyboard {
 public:
  explicit TerminalKeyboard(int fd) : fd_(fd) {}

  std::optional<std::uint16_t> peekKey() override;
  std::uint16_t readKey() override;
  // A hang-up, the end of file or an input error on the terminal: its keys
  // decoded before it went are still handed out.
  bool ended() override { return gone_; }

  void dropTypedAheadAndWait() override;
  // Bytes read from the terminal before the first poll (keys typed while
  // the terminal was asked for its cursor).
  void typedAhead(std::string_view bytes);
  KeyDecoder& decoder() { return decoder_; }
  // What shows the screen again after the run went on from a stop.
  void setOnContinue(std::function<void()> redraw) { onContinue_ = std::move(redraw); }

 private:
  bool readTerminal(int waitMs);
  void redrawIfContinued();
  void settleEscape();

  int fd_;
  KeyDecoder decoder_;
  std::function<void()> onContinue_;
  int seenContinued_ = 0;
  bool gone_ = false;
};

}  // namespace morval
