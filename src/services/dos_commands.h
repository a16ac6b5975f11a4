// The command tail the program was started with, today's date as text, and
// running a command line through the command interpreter.
#pragma once

#include "services/text.h"

namespace morval {

text commandTail();
text todayText();
void runCommand(const text& commandLine);

}  // namespace morval
