// The BIOS key words of the PC's cursor, editing and function keys: the
// scan code in the high byte and no character, for the key alone or held
// with Shift, Ctrl or Alt. Alt wins over Ctrl and Ctrl over Shift, as on
// the PC. A terminal's key sequences and a console's key events both end
// in these words.
#pragma once

#include <cstdint>
#include <optional>

namespace morval {

enum class EditingKey { Home, Up, PgUp, Left, Right, End, Down, PgDn, Ins, Del };

// The shift keys held with a key.
struct HeldShifts {
  bool shift = false;
  bool alt = false;
  bool ctrl = false;
};

std::uint16_t editingKeyWord(EditingKey key, HeldShifts held);
// F1 to F12.
std::uint16_t functionKeyWord(int number, HeldShifts held);
// The editing key whose scan code, the key alone, this is; none for any
// other scan code.
std::optional<EditingKey> editingKeyOfScan(std::uint8_t scan);

}  // namespace morval
