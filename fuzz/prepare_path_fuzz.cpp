// Any bytes as a file name, against a current directory below the root: a
// name is either refused with 64 (bad name) or 68 (no current directory),
// or made into a full path of at most 129 characters, drive and colon
// first, upper case, with no control character in it.
#include "fuzz_support.h"
#include "services/prepared_path.h"

using namespace morval;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 300) return 0;
  MemoryMachine machine("", "");
  machine.files.makeDirectory("C:\\BBS\\FILES");
  machine.files.setCurrentDirectory('C', "BBS\\FILES");
  machine.files.addDrive('D');
  Runtime runtime(machine.platform);

  text name(fuzz::bytesOf(data, size));
  fuzz::raisesOnly({64, 68}, [&] {
    text path = preparePath(name);
    std::string_view p = path.bytes();
    fuzz::require(p.size() >= 2 && p.size() <= 129);
    // The drive is whatever byte the name gave (DOS refuses a bad one at
    // the open); what follows it has passed the character tests.
    fuzz::require(p[1] == ':' && !(p[0] >= 'a' && p[0] <= 'z'));
    for (char c : p.substr(2))
      fuzz::require(static_cast<unsigned char>(c) >= 0x20 && !(c >= 'a' && c <= 'z'));
  });
  return 0;
}
