#include "platform/terminal_keyboard-posix.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/terminal_hold-posix.h"

namespace morval {

namespace {

constexpr int kIdleWaitMs = 10;
constexpr int kEscapeWaitMs = 50;

}  // namespace

std::optional<std::uint16_t> TerminalKeyboard::peekKey() {
  if (auto key = decoder_.nextKey()) return key;
  if (gone_) return std::nullopt;
  readTerminal(kIdleWaitMs);
  settleEscape();
  return decoder_.nextKey();
}

std::uint16_t TerminalKeyboard::readKey() {
  std::uint16_t key = decoder_.nextKey().value_or(0);
  decoder_.dropKey();
  return key;
}

void TerminalKeyboard::dropTypedAheadAndWait() {
  decoder_.clear();
  while (readTerminal(0)) {
  }
  decoder_.clear();
  while (!decoder_.nextKey()) {
    if (!readTerminal(-1)) return;
    settleEscape();
  }
  decoder_.dropKey();
}

void TerminalKeyboard::typedAhead(std::string_view bytes) {
  for (char c : bytes) decoder_.feed(static_cast<std::uint8_t>(c));
}

// Reads what the terminal has, waiting up to waitMs (-1: no limit) for the
// first byte; false when nothing came. A terminal that hung up answers every
// poll at once with nothing to read: it is gone. In raw mode a read after
// the poll saw input returns bytes; none, or an error, is the end too.
bool TerminalKeyboard::readTerminal(int waitMs) {
  if (gone_) return false;
  pollfd input{fd_, POLLIN, 0};
  int ready;
  while ((ready = ::poll(&input, 1, waitMs)) < 0 && errno == EINTR) redrawIfContinued();
  redrawIfContinued();
  if (ready <= 0) return false;
  if ((input.revents & POLLIN) == 0) {
    gone_ = (input.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
    return false;
  }
  std::uint8_t bytes[64];
  ssize_t n;
  do n = ::read(fd_, bytes, sizeof bytes);
  while (n < 0 && errno == EINTR);
  if (n <= 0) {
    gone_ = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
    return false;
  }
  for (ssize_t i = 0; i < n; ++i) decoder_.feed(bytes[i]);
  return true;
}

void TerminalKeyboard::redrawIfContinued() {
  int continued = continuedRuns();
  if (seenContinued_ == continued) return;
  seenContinued_ = continued;
  if (onContinue_) onContinue_();
}

// A sequence begun must be finished by bytes that come soon, or it ends.
void TerminalKeyboard::settleEscape() {
  while (decoder_.waitingForMore() && !decoder_.nextKey()) {
    if (!readTerminal(kEscapeWaitMs)) decoder_.timeOut();
  }
}

}  // namespace morval
