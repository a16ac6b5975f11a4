// The run's screen and keyboard on a Windows console.
//
// The screen: the console is switched to virtual-terminal processing, the
// run enters its alternate screen, which leaving gives back the user's
// screen as it was, and the displayed page is written there with the
// console API (WriteConsoleOutputW: wine's console garbles long runs of
// cursor-addressed virtual-terminal output, and Windows takes either). The model's starting cursor
// is the console cursor's row in its window, so the run's first line comes below the command. Where
// the console has no virtual-terminal processing (before Windows 10), the page is written into a
// screen buffer of the program's own, and the user's buffer is made active again at the end.
//
// The keys: ReadConsoleInputW, whose key events carry the PC's scan codes,
// with processed input off, so that Ctrl-C is a key, as on the PC with
// Ctrl-Break checking off. A poll that finds no key waits up to 10 ms.
//
// The way out: the session's destructor at the normal end, an atexit hook,
// and a console control handler for Ctrl-Break, closing the window, logoff
// and shutdown all give back the console's modes and the user's screen.
// The fatal report and the return prompt (DOS direct console output) are
// drawn on the model and written again on the user's screen afterwards.
//
// Redirection: the screen is drawn only when standard output is a console,
// keys come from the console only when standard input is one.
#pragma once

#include <windows.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "platform/bios_keyboard.h"
#include "platform/host_session.h"
#include "platform/screen_renderer.h"

namespace morval {

class PcVideo;
class ApiScreen;

// The BIOS key word of a console key event: scan code high, character low;
// nothing for a key the PC has no word for (Shift alone, a key released).
std::optional<std::uint16_t> biosKeyOf(const KEY_EVENT_RECORD& event);

class ConsoleKeyboard : public HostKeyboard {
 public:
  explicit ConsoleKeyboard(HANDLE input) : input_(input) {}

  std::optional<std::uint16_t> peekKey() override;
  std::uint16_t readKey() override;
  void dropTypedAheadAndWait() override;

 private:
  bool readEvents(DWORD waitMs);

  HANDLE input_;
  std::deque<std::uint16_t> keys_;
};

class ConsoleSession : public HostSession {
 public:
  ~ConsoleSession() override;

  // DOS direct console output (function 06h) of one byte.
  void writeDirect(std::uint8_t byte);

 private:
  friend std::unique_ptr<ConsoleSession> openConsoleSession(PcVideo&);
  explicit ConsoleSession(PcVideo& video);
  void start();
  void leaveRowsWithText() const;

  PcVideo& video_;
  HANDLE input_;
  HANDLE output_;
  ApiScreen* apiScreen_ = nullptr;
  std::string transcript_;
  int transcriptRow_ = 0;
  int transcriptColumn_ = 0;
};

// Takes over the console for a run on the given display model: nothing
// when neither standard handle is a console. Sets the model's cursor word,
// so it must come before the console's start-up step.
std::unique_ptr<ConsoleSession> openConsoleSession(PcVideo& video);

}  // namespace morval
