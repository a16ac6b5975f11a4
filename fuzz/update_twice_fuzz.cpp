// Any list updated, and the list it left updated again, with a
// configuration of the usual form whose info line lies in the header (an
// info line below it is counted and read for a size, so a second run adds
// it in): either the first run ends on the help screen, or the second run
// completes and leaves the same bytes. Only the clean-up may change its
// own output once more, as the DOS program's does (a line whose only mark
// stands beyond column 80 is cut to blanks, which the next run drops): a
// third run then leaves the bytes of the second. Where that blank line
// stood in the header, dropping it moves the lines below it up, and the
// second run may refuse the list (the line to be replaced is then an entry,
// or the list ends before the line after it); it ends on the help screen,
// and the list is the first run's with its blank lines dropped by the
// clean-up that came before. The first bytes choose the configuration, the
// rest is the list.
#include <algorithm>
#include <string>

#include "fuzz_runs.h"
#include "fuzz_support.h"

using namespace morval;

namespace {

std::string configOf(const std::uint8_t* c) {
  static const char* const kFrames[] = {"\xBA", "|", "", "**"};
  std::string lineNumber = std::to_string(1 + c[0] % 9);
  std::string width = std::to_string(56 + c[1] % 60);
  return std::string(kFrames[c[2] % 4]) + "\r\n" + kFrames[c[3] % 4] + "\r\n" + lineNumber +
         "\r\n" + (c[4] & 1 ? "Y" : "N") + "\r\n" + (c[4] & 2 ? "Y" : "N") + "\r\n" + width +
         "\r\n" + (c[4] & 4 ? "Y" : "N") + "\r\n";
}

// The list without its lines of nothing but blanks, as a clean-up that
// drops blank lines leaves a list it wrote itself.
std::string withoutBlankLines(const std::string& list) {
  std::string kept;
  for (std::size_t start = 0; start < list.size();) {
    std::size_t lineEnd = std::min(list.find("\r\n", start), list.size());
    std::size_t next = std::min(lineEnd + 2, list.size());
    std::string line = list.substr(start, lineEnd - start);
    if (line.find_first_not_of(' ') != std::string::npos) kept += list.substr(start, next - start);
    start = next;
  }
  return kept;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 5) return 0;
  std::string config = configOf(data);
  std::string list = fuzz::bytesOf(data + 5, size - 5);

  MemoryMachine first(config, list);
  first.run();
  fuzz::require(first.completed() != first.showedHelp());
  if (!first.completed()) return 0;
  MemoryMachine second(config, first.list());
  second.run();
  fuzz::require(second.completed() != second.showedHelp());
  if (!second.completed()) {
    fuzz::require((data[4] & 1) != 0);
    std::string dropped = withoutBlankLines(first.list());
    fuzz::require(dropped != first.list() && second.list() == dropped);
    return 0;
  }
  if (second.list() == first.list()) return 0;
  fuzz::require((data[4] & 3) != 0);  // the clean-up is on
  MemoryMachine third(config, second.list());
  third.run();
  fuzz::require(third.completed());
  fuzz::require(third.list() == second.list());
  return 0;
}
