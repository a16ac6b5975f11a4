#include "platform/pc_keys.h"

#include <iterator>

namespace morval {

namespace {

// The scan codes of a key alone, with Shift, with Ctrl and with Alt.
struct Scans {
  std::uint8_t alone, shift, ctrl, alt;
};

// In the order of EditingKey.
constexpr Scans kEditing[] = {
    {0x47, 0x47, 0x77, 0x97}, {0x48, 0x48, 0x8D, 0x98}, {0x49, 0x49, 0x84, 0x99},
    {0x4B, 0x4B, 0x73, 0x9B}, {0x4D, 0x4D, 0x74, 0x9D}, {0x4F, 0x4F, 0x75, 0x9F},
    {0x50, 0x50, 0x91, 0xA0}, {0x51, 0x51, 0x76, 0xA1}, {0x52, 0x52, 0x92, 0xA2},
    {0x53, 0x53, 0x93, 0xA3},
};

std::uint16_t wordOf(const Scans& scans, HeldShifts held) {
  std::uint8_t scan = held.alt     ? scans.alt
                      : held.ctrl  ? scans.ctrl
                      : held.shift ? scans.shift
                                   : scans.alone;
  return static_cast<std::uint16_t>(scan << 8);
}

// The scan codes of the n-th key (0-based) of a row of keys whose first
// key has these.
Scans nthOf(Scans first, int n) {
  auto moved = [n](std::uint8_t scan) { return static_cast<std::uint8_t>(scan + n); };
  return {moved(first.alone), moved(first.shift), moved(first.ctrl), moved(first.alt)};
}

}  // namespace

std::uint16_t editingKeyWord(EditingKey key, HeldShifts held) {
  return wordOf(kEditing[static_cast<int>(key)], held);
}

std::uint16_t functionKeyWord(int number, HeldShifts held) {
  if (number <= 10) return wordOf(nthOf({0x3B, 0x54, 0x5E, 0x68}, number - 1), held);
  return wordOf(nthOf({0x85, 0x87, 0x89, 0x8B}, number - 11), held);  // F11, F12
}

std::optional<EditingKey> editingKeyOfScan(std::uint8_t scan) {
  for (int key = 0; key < static_cast<int>(std::size(kEditing)); ++key)
    if (kEditing[key].alone == scan) return static_cast<EditingKey>(key);
  return std::nullopt;
}

}  // namespace morval
