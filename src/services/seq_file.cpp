// Placeholder until the file layer lands.
#include "services/seq_file.h"

#include "services/error_trap.h"

namespace morval {
void openInput(const text&, int) { raiseError(53); }
void openOutput(const text&, int) { raiseError(67); }
void close(int) {}
void closeAll() {}
bool atEnd(int) { raiseError(52); }
text readLine(int) { raiseError(52); }
text readItem(int) { raiseError(52); }
NumberValue readNumber(int, NumberKind) { raiseError(52); }
void writeLine(int, const text&) { raiseError(52); }
void resetChannels() {}
}  // namespace morval
