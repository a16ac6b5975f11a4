#include "platform/pc_keys.h"

#include <gtest/gtest.h>

namespace morval {
namespace {

constexpr HeldShifts kAlone{}, kShift{.shift = true}, kCtrl{.ctrl = true}, kAlt{.alt = true};
constexpr HeldShifts kEverything{true, true, true};

TEST(PcKeysTest, EachKeyHasTheWordOfTheShiftThatWins) {
  const struct {
    const char* key;
    std::uint16_t alone, shift, ctrl, alt, everything;
    std::uint16_t (*word)(HeldShifts);
  } cases[] = {
      {"Home", 0x4700, 0x4700, 0x7700, 0x9700, 0x9700,
       [](HeldShifts held) { return editingKeyWord(EditingKey::Home, held); }},
      {"Up", 0x4800, 0x4800, 0x8D00, 0x9800, 0x9800,
       [](HeldShifts held) { return editingKeyWord(EditingKey::Up, held); }},
      {"Del", 0x5300, 0x5300, 0x9300, 0xA300, 0xA300,
       [](HeldShifts held) { return editingKeyWord(EditingKey::Del, held); }},
      {"F1", 0x3B00, 0x5400, 0x5E00, 0x6800, 0x6800,
       [](HeldShifts held) { return functionKeyWord(1, held); }},
      {"F10", 0x4400, 0x5D00, 0x6700, 0x7100, 0x7100,
       [](HeldShifts held) { return functionKeyWord(10, held); }},
      {"F11", 0x8500, 0x8700, 0x8900, 0x8B00, 0x8B00,
       [](HeldShifts held) { return functionKeyWord(11, held); }},
      {"F12", 0x8600, 0x8800, 0x8A00, 0x8C00, 0x8C00,
       [](HeldShifts held) { return functionKeyWord(12, held); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(c.word(kAlone), c.alone);
    EXPECT_EQ(c.word(kShift), c.shift);
    EXPECT_EQ(c.word(kCtrl), c.ctrl);
    EXPECT_EQ(c.word(kAlt), c.alt);
    EXPECT_EQ(c.word(kEverything), c.everything);
  }
}

TEST(PcKeysTest, AnEditingKeyIsKnownByItsOwnScanCodeOnly) {
  EXPECT_EQ(editingKeyOfScan(0x47), EditingKey::Home);
  EXPECT_EQ(editingKeyOfScan(0x53), EditingKey::Del);
  EXPECT_EQ(editingKeyOfScan(0x4C), std::nullopt);  // keypad 5
  EXPECT_EQ(editingKeyOfScan(0x77), std::nullopt);  // Ctrl+Home's word, no key's own
}

}  // namespace
}  // namespace morval
