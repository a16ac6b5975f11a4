// The terminal held for one run, and given back at every way out (POSIX).
//
// Holding it puts the terminal in raw mode and installs the handlers;
// every way out gives the terminal back its settings, the cursor, the
// normal colours and the main screen: the session's end at the normal end
// (the help screen's, the fatal report's and the end of redirected input
// end the same way: the run returns), an atexit hook for a run that calls
// exit(), and the handlers of every signal that ends the program
// (platform/ending_signals-posix.h), which give it back and then end it by
// the same signal. SIGINT is ignored while it is held: a Ctrl-C is a key.
// SIGTSTP gives the terminal back and stops; SIGCONT takes it again, and
// the screen is drawn afresh at the next show or key poll.
#pragma once

namespace morval {

// What leaves the alternate screen with the cursor shown and the normal
// colours back.
inline constexpr char kLeaveAlternateScreen[] = "\x1b[0m\x1b[?25h\x1b[?1049l\x1b[0m";

// Holds the terminal: raw mode on `terminalFd` (none when it is -1) and
// the handlers. Whether raw mode was set: bytes as typed, none echoed, no
// signal keys, no flow control, a read that never blocks.
bool holdTerminal(int terminalFd);
// Whether a run holds the terminal now.
bool terminalHeld();
// Goes onto the alternate screen on `fd`, which every way out leaves.
void enterAlternateScreen(int fd);
// The holder has left the alternate screen itself.
void alternateScreenLeft();
// Gives the terminal back (its settings, and the main screen when the
// alternate screen is still up) and removes the handlers.
void releaseTerminal();

// The times the run went on after a stop: a screen or a keyboard that
// sees it change draws afresh, since the shell drew on the terminal
// meanwhile.
int continuedRuns();

}  // namespace morval
