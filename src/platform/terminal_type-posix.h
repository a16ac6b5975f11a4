// Whether the terminal a run is shown on can draw a screen (POSIX).
#pragma once

namespace morval {

// Whether a terminal of this type (the TERM value) can draw a screen: not
// "dumb", not unset, and, where its terminfo entry is found, one with
// cursor addressing. A type without an entry is taken to be able to.
bool terminalTypeCanDraw(const char* term);

}  // namespace morval
