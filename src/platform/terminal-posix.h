// The run's screen and keyboard on a real terminal (POSIX): the session that
// takes the terminal over for a run.
//
// What the user sees. The command line stays on the terminal's own (main)
// screen; the run draws on the alternate screen, which the terminal keeps
// apart and which leaving gives back the main screen exactly as it was. The
// display model's rows are placed so that the run's first line comes on the
// row below the command: at start the terminal is asked where its cursor is
// (ESC[6n) and that row and column become the model's starting cursor. A
// cursor on the terminal's last row first scrolls the main screen up one
// line, as the PC scrolls its print window when started there. At the end,
// after the alternate screen is left, the main screen's cursor goes to the
// row and column where the model's cursor ended (kept on the terminal), so
// the shell's prompt follows the run's last line as it would on the PC.
// When the terminal does not answer in time, the model starts at its row
// 1, column 1 and the main screen's cursor is left where the command left
// it. A run that ends before it puts the user's screen back (the
// end of a redirected input on the help screen) leaves its lines drawn on
// the main screen, as the PC's screen keeps them; one that set a display
// mode, which wiped the PC's screen, leaves the main screen cleared. A terminal without an
// alternate screen keeps the run's output; it is not garbled.
//
// Its screen and keys are platform/terminal_screen-posix.h and
// platform/terminal_keyboard-posix.h; platform/terminal_hold-posix.h gives
// the terminal back at every way out.
//
// The fatal report and the return prompt, which the host writes by DOS
// direct console output, go through writeDirect(): onto the model (shown on
// the alternate screen, so the prompt can be read while it waits) and into a
// transcript that is written again on the main screen after it comes back,
// starting where the first byte went. The report thus stays readable
// after the end.
//
// Redirection. The screen is drawn only when standard output is a terminal
// (otherwise the console writes lines to the file and screen() draws
// nothing); keys come from the terminal only when standard input is one
// (otherwise the console reads standard input itself and keyboard() never
// has a key).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/glyph_encoding.h"
#include "platform/host_session.h"
#include "platform/terminal_keyboard-posix.h"
#include "platform/terminal_screen-posix.h"

namespace morval {

class PcVideo;

// What the terminal can show: the character set its glyphs are written in,
// whether it shows colours, and whether it can draw a screen at all (a terminal without cursor
// addressing gets the run's lines as plain lines instead, as a file does).
struct TerminalLook {
  GlyphEncoding encoding = GlyphEncoding::utf8();
  bool draws = true;
  bool colour = true;  // false when NO_COLOR is set
};

// The terminal taken over for one run: raw keys, the alternate screen,
// the signal handlers. The destructor gives everything back.
// Its screen is the terminal when standard output is one, its keyboard the
// terminal when standard input is one.
class TerminalSession : public HostSession {
 public:
  ~TerminalSession() override;

  // DOS direct console output (function 06h) of one byte: onto the model
  // and into the main-screen transcript when standard output is the
  // terminal (a beep rings at once instead), else straight to standard
  // output.
  void writeDirect(std::uint8_t byte);

 private:
  friend std::unique_ptr<TerminalSession> openTerminalSession(PcVideo&, int, int, TerminalLook);
  TerminalSession(PcVideo& video, int inputFd, int outputFd, TerminalLook look);
  void start();
  void placeModel(std::optional<TerminalCell> commandCursor);

  PcVideo& video_;
  int inputFd_;
  int outputFd_;
  TerminalLook look_;
  int terminalFd_ = -1;  // raw mode and the cursor query; input or /dev/tty
  bool ownsTerminalFd_ = false;
  TerminalScreen* terminalScreen_ = nullptr;
  TerminalKeyboard* terminalKeyboard_ = nullptr;
  bool startKnown_ = false;
  std::uint32_t modeSetsAtStart_ = 0;
  std::string transcript_;
  TerminalCell transcriptStart_;
};

// Takes over the terminal for a run on the given display model: nothing
// (a null pointer) when neither standard input nor standard output is a
// terminal, or when a session is open already. Sets the model's cursor word
// of the displayed page to the starting cursor, so it must come before the
// console's start-up step. The file descriptors are for tests.
std::unique_ptr<TerminalSession> openTerminalSession(PcVideo& video, int inputFd = 0,
                                                     int outputFd = 1, TerminalLook look = {});

}  // namespace morval
