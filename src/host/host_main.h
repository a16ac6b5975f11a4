// The program on the host's own machine: its files as DOS drives, its
// clock, command line and environment, and its terminal as the PC's screen
// and keyboard. Each host gives its own pieces in a file of its own
// (host_main-posix.cpp, host_main-win32.cpp), the one place where the
// platform pieces and the list updater meet.
#pragma once

namespace morval {

// One whole run on the host; returns the process's exit status.
int runMorvalOnHost(int argc, char** argv);

}  // namespace morval
