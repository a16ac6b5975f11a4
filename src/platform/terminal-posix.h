// The run's screen and keyboard on a real terminal (POSIX).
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
// Sizes. The model's text mode (80 x 25 unless it says otherwise) keeps its
// size whatever the terminal's. On a larger terminal the model takes its
// columns from the left and a band of its rows that starts at the command's
// next row where it fits; the rest stays blank. On a smaller one, only the
// columns that fit are drawn (never past the right edge, so nothing wraps),
// and the rows shown follow the model's cursor, so the last lines printed
// stay in view. A terminal that changes size mid-run is drawn again.
//
// Drawing. Code page 437 bytes are written as UTF-8 (the terminal is taken
// to use UTF-8); the attribute byte gives the 16 foreground colours (SGR
// 30-37, 90-97), the 8 background colours (SGR 40-47) and blink (SGR 5),
// read as colour attributes in every mode. Only cells that changed since
// the last show() are written. The cursor is hidden while the model's cursor
// shape hides it, else shown at the displayed page's cursor word.
//
// Keys. The terminal is put in raw mode with reads that never block (no
// line editing, no echo, no signal keys: Ctrl-C arrives as byte 03h), and
// its bytes are decoded into BIOS key words (platform/key_decoder.h). Keys
// typed while nothing polls wait in the terminal's input queue. A poll that
// finds no key waits up to 10 ms for one, so that a program polling in a
// loop does not spin the processor; a lone ESC waits up to 50 ms for the
// rest of a sequence. A terminal that goes away (a hang-up, the end of
// file, an input error: the ssh session dropped with SIGHUP ignored) ends
// the keys for good: the console then ends the run as at the end of a
// redirected input, instead of polling a terminal that never answers.
//
// The way out. Every way out gives the terminal back its settings, the
// cursor, the normal colours and the main screen: the session's destructor
// at the normal end (the help screen's, the fatal report's and the end of
// redirected input end the same way: the run returns), an atexit hook for
// a run that calls exit(), and the handlers of every signal that ends the
// program (platform/ending_signals-posix.h), which restore and then end it
// by the same signal. SIGINT is ignored for the session: a Ctrl-C is a key.
// SIGTSTP gives the terminal back and stops; SIGCONT takes it again, and
// the screen is drawn afresh at the next show or key poll.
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
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bios_keyboard.h"
#include "platform/glyph_encoding.h"
#include "platform/key_decoder.h"
#include "platform/screen_renderer.h"

namespace morval {

class PcVideo;

struct TerminalSize {
  int rows = 25;
  int columns = 80;
  bool operator==(const TerminalSize&) const = default;
};

// A terminal cell, 0-based.
struct TerminalCell {
  int row = 0;
  int column = 0;
};

// Draws the model's displayed page through a writer, so that a test can
// collect the bytes a terminal would get.
class TerminalScreen : public ScreenRenderer {
 public:
  using Writer = std::function<void(std::string_view bytes)>;
  using SizeSource = std::function<TerminalSize()>;

  TerminalScreen(Writer write, SizeSource size);

  // The terminal row on which the model's row 0 appears.
  void setRowOffset(int offset) { rowOffset_ = offset; }
  // How the glyphs are written (UTF-8 unless set).
  void setEncoding(const GlyphEncoding& encoding) { encoding_ = encoding; }
  // Whether cells are drawn in their colours (else as a monochrome display
  // shows them: bright bold, a lit background reversed).
  void setColour(bool colour) { colour_ = colour; }
  void show(const PcVideo& video) override;
  // Where a model cell appears, kept on the terminal.
  TerminalCell placeOf(int modelRow, int modelColumn) const;
  // Whether a model row is on the terminal at all.
  bool showsRow(int modelRow) const;

 private:
  std::string changedCells(const std::uint8_t* page, int modelRows, int modelColumns,
                           TerminalSize size);

  Writer write_;
  SizeSource size_;
  GlyphEncoding encoding_ = GlyphEncoding::utf8();
  bool colour_ = true;
  int rowOffset_ = 0;
  TerminalSize drawnSize_{0, 0};
  int drawnRows_ = 0;
  int drawnColumns_ = 0;
  std::vector<int> drawn_;  // character | attribute << 8 per model cell; -1 not known
  int attribute_ = -1;      // the terminal's colours; -1 its defaults
  int cursorRow_ = -1;      // where the terminal's cursor is; -1 not known
  int cursorColumn_ = -1;
  int cursorShown_ = -1;   // -1 not known
  int seenContinued_ = 0;  // the stops the run went on from, as last drawn
};

// The BIOS keyboard on a terminal's input. The terminal is expected in raw
// mode (TerminalSession sets it).
class TerminalKeyboard : public BiosKeyboard {
 public:
  explicit TerminalKeyboard(int fd) : fd_(fd) {}

  // The keys of an enhanced keyboard are there (F11, F12).
  bool enhanced() override { return true; }
  std::optional<std::uint16_t> peekKey() override;
  std::uint16_t readKey() override;
  // A hang-up, the end of file or an input error on the terminal: its keys
  // decoded before it went are still handed out.
  bool ended() override { return gone_; }

  // DOS's flush-and-wait: drops the keys typed ahead, then waits for one
  // key and takes it. Returns at once when the terminal is gone.
  void dropTypedAheadAndWait();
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

// What the terminal can show: the character set its glyphs are written in,
// whether it shows colours, and whether it can draw a screen at all (a terminal without cursor
// addressing gets the run's lines as plain lines instead, as a file does).
struct TerminalLook {
  GlyphEncoding encoding = GlyphEncoding::utf8();
  bool draws = true;
  bool colour = true;  // false when NO_COLOR is set
};

// Whether a terminal of this type (the TERM value) can draw a screen: not
// "dumb", not unset, and, where its terminfo entry is found, one with
// cursor addressing. A type without an entry is taken to be able to.
bool terminalTypeCanDraw(const char* term);

// The terminal taken over for one run: raw keys, the alternate screen,
// the signal handlers. The destructor gives everything back.
class TerminalSession {
 public:
  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  // The terminal when standard output is one, else a screen that draws
  // nothing.
  ScreenRenderer& screen() { return *screen_; }
  // The terminal when standard input is one, else a keyboard that never
  // has a key.
  BiosKeyboard& keyboard() { return *keyboard_; }
  // DOS direct console output (function 06h) of one byte: onto the model
  // and into the main-screen transcript when standard output is the
  // terminal (a beep rings at once instead), else straight to standard
  // output.
  void writeDirect(std::uint8_t byte);
  // DOS function 0Ch with AL = 07h on the terminal's keys.
  void flushAndWaitKey();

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
  std::unique_ptr<ScreenRenderer> screen_;
  std::unique_ptr<BiosKeyboard> keyboard_;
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
