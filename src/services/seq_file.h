// Sequential text files on numbered channels (1 to 255): opened for input
// or output, read front to back as lines or numeric items, written front
// to back as lines, each ending CR LF.
#pragma once

#include <cstdint>

#include "services/number_text.h"
#include "services/text.h"

namespace morval {

void openInput(const text& name, int channel);
void openOutput(const text& name, int channel);
void close(int channel);
void closeAll();
bool atEnd(int channel);
text readLine(int channel);
text readItem(int channel);
NumberValue readNumber(int channel, NumberKind kind);
void writeLine(int channel, const text& line);

// Forgets every channel without closing (a new run begins).
void resetChannels();

}  // namespace morval
