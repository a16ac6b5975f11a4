// Any bytes as a file read twice through the file layer, once with its
// block shortcuts and once byte by byte, with the same free text storage
// and in the same order of lines, numeric items and end tests, each text
// read written out as a line: both readings give the same texts, the same
// answers and raised errors, leave the file at the same place after each
// step, and write the same bytes with the same calls.
//
// The first two bytes choose the order of the reads, the next two the free
// text storage; the rest is the file.
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "support/fake_runtime.h"

using namespace morval;

namespace {

struct Choices {
  unsigned order;  // two bits a step, eight steps and again
  int room;        // free text storage while the file is read
  std::string file;
};

// Fills text storage until `room` bytes of it are free (or as near as
// texts of even cost can come).
std::vector<text> fillTextStorageTo(int room) {
  std::vector<text> fillers;
  fillers.reserve(4);
  for (int need = textPoolSize() - textBytesInUse() - room; need >= 4;
       need = textPoolSize() - textBytesInUse() - room) {
    int length = std::min(need - 2, text::kMaxLength);
    fillers.emplace_back(std::string(static_cast<std::size_t>(length), 'f'));
  }
  return fillers;
}

// One step and what it left: its result or error, and where the file is.
template <class Step>
void record(std::string& trace, Step step) {
  try {
    trace += step();
  } catch (const FatalStop&) {
    trace += "#" + std::to_string(currentError());
  }
  const SeqFile* file = openFileOn(1);
  trace += file == nullptr ? std::string(" closed")
                           : " @" + std::to_string(file->position) + "/" +
                                 std::to_string(file->count) + (file->moreData ? "+" : ".");
  trace += " in use " + std::to_string(textBytesInUse()) + "\n";
}

std::string written(const text& t) {
  writeLine(2, t);
  return "[" + std::string(t.bytes()) + "]";
}

std::string readingOf(const Choices& in, bool shortcuts) {
  FakeRuntime machine;
  machine.runtime.fileShortcuts = shortcuts;
  machine.files.putFile("C:\\IN.TXT", in.file);
  openInput(text("IN.TXT"), 1);
  openOutput(text("OUT.TXT"), 2);
  std::vector<text> fillers = fillTextStorageTo(in.room);
  std::string trace = "room " + std::to_string(textPoolSize() - textBytesInUse()) + "\n";
  // Each read takes at least one byte, or meets the end and raises.
  for (std::size_t step = 0; step <= in.file.size() + 1; ++step) {
    switch ((in.order >> (2 * (step % 8))) & 3) {
      case 0:
        record(trace, [] { return "line " + written(readLine(1)); });
        break;
      case 1:
        record(trace, [] { return "item " + written(readItem(1)); });
        break;
      case 2:
        record(trace,
               [] { return "number " + std::to_string(readNumber(1, NumberKind::Double).dbl); });
        break;
      default:
        record(trace, [] { return std::string(atEnd(1) ? "end" : "more"); });
    }
    bool end = false;
    record(trace, [&] {
      end = atEnd(1);
      return std::string(end ? "end" : "more");
    });
    if (end) break;
  }
  fillers.clear();
  record(trace, [] {
    morval::close(1);
    morval::close(2);
    return std::string("closed");
  });
  trace += machine.files.contents("C:\\OUT.TXT");
  trace += "\nreads " + std::to_string(machine.faults.calls(FaultyFiles::Call::Read));
  trace += " writes " + std::to_string(machine.faults.calls(FaultyFiles::Call::Write));
  return trace;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  Choices in{static_cast<unsigned>(data[0] | data[1] << 8), data[2] | data[3] << 8,
             fuzz::bytesOf(data + 4, size - 4)};
  fuzz::require(readingOf(in, true) == readingOf(in, false));
  return 0;
}
