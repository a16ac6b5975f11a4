// One area's own run on a POSIX host: morval itself (/proc/self/exe), in
// the area's directory, with standard input on /dev/null so that no key is
// ever waited for, and its standard output gathered for the caller; of its
// standard error, the line that says it waits for the area's lock is
// handed on as a note, the rest dropped. Each run ends with the board: it is given
// SIGTERM when the board's process ends, however that ends.
#pragma once

#include <string>
#include <vector>

#include "host/many_areas.h"

namespace morval {

// Runs it to its end; arguments are the words after the program's name.
ChildEnd runAreaChild(const std::string& directory, const std::vector<std::string>& arguments,
                      const AreaNote& note);

// SIGTERM, SIGINT and SIGHUP (each unless ignored since the start) are
// held back from here on, in the board's threads started after this call,
// until the board looks for them; each area's run starts with them let
// through. Called before the board starts any thread.
void holdBoardSignals();

// The board's stop on this host: the held signals, passed on to every
// area's run under way, SIGKILL for those that do not end, and the end by
// the signal itself.
BoardStop boardStopOnHost();

}  // namespace morval
