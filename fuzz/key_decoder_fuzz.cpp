// Any bytes from a terminal, with the waits for more after a lone ESC
// running out where the first byte's bits say: the decoder gives at most
// one key for each byte, never a key word of 0, holds nothing once the
// last wait has run out, and after a clear reads a plain key as itself.
#include "fuzz_support.h"
#include "platform/key_decoder.h"

using namespace morval;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::uint8_t waits = data[0];
  KeyDecoder decoder;
  std::size_t keys = 0;
  auto takeKeys = [&] {
    for (; decoder.nextKey(); decoder.dropKey()) {
      fuzz::require(*decoder.nextKey() != 0);
      ++keys;
    }
  };
  for (std::size_t i = 1; i < size; ++i) {
    decoder.feed(data[i]);
    if (decoder.waitingForMore() && (waits >> (i % 8) & 1) != 0) decoder.timeOut();
    takeKeys();
    fuzz::require(keys <= i);
  }
  decoder.timeOut();
  takeKeys();
  fuzz::require(!decoder.waitingForMore());
  fuzz::require(keys < size);

  decoder.clear();
  decoder.feed('a');
  fuzz::require(decoder.nextKey() == std::uint16_t{0x1E61});
  decoder.dropKey();
  fuzz::require(!decoder.nextKey() && !decoder.waitingForMore());
  return 0;
}
