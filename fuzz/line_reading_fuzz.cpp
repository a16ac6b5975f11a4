// Any bytes as a file read through the file layer, as lines, numeric items
// and end tests in an order the first byte chooses: the only errors are
// reading past the end (62), a line beyond the text limits (5, 14) and a
// number out of range (6, 13); a line never holds a NUL or a 1Ah, and the
// reading ends.
#include "fuzz_support.h"

using namespace morval;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::uint8_t order = data[0];
  std::string file = fuzz::bytesOf(data + 1, size - 1);
  MemoryMachine machine("", "");
  machine.files.putFile("C:\\IN.TXT", file);
  Runtime runtime(machine.platform);

  if (!fuzz::raisesOnly({}, [] { openInput(text("IN.TXT"), 1); })) return 0;
  // Each read takes at least one byte, or meets the end and raises.
  for (std::size_t step = 0; step <= file.size() + 1; ++step) {
    int op = (order >> (2 * (step % 4))) & 3;
    bool went = fuzz::raisesOnly({62, 5, 14, 6, 13}, [&] {
      if (op == 0 || op == 3) {
        text line = readLine(1);
        fuzz::require(line.bytes().find('\0') == std::string_view::npos);
        fuzz::require(line.bytes().find('\x1A') == std::string_view::npos);
      } else if (op == 1) {
        text item = readItem(1);
        fuzz::require(item.bytes().find('\0') == std::string_view::npos);
      } else {
        readNumber(1, NumberKind::Double);
      }
    });
    if (!went) break;
    bool end = false;
    fuzz::raisesOnly({}, [&] { end = atEnd(1); });
    if (end) break;
  }
  fuzz::raisesOnly({}, [] { morval::close(1); });
  fuzz::require(machine.files.openHandles() == 0);
  return 0;
}
