// How a name from the area reaches the operator's text lines: an uploader
// may name a file with an escape sequence, a CR or an LF, which would
// clear the sysop's screen or forge a line of the report. Every text
// output (the lines on standard error, the check's tables, the lines of a
// run over many areas) shows them as GNU ls shows such names: on a
// terminal each one as "?", elsewhere (a log, a pipe) as a C escape
// ("\r", "\n", "\t", "\033"). A backslash stays as it is, since DOS paths
// are full of them. JSON keeps the exact bytes through its own escapes.
#pragma once

#include <string>
#include <string_view>

namespace morval {

// The text with its control characters (C0, DEL and the C1 controls of
// UTF-8, U+0080 to U+009F) shown.
std::string withControlsShown(std::string_view text, bool onTerminal);

}  // namespace morval
