#include "platform/key_decoder.h"

#include <string_view>
#include <vector>

#include "platform/cp437.h"
#include "platform/pc_keys.h"

namespace morval {

namespace {

constexpr std::uint8_t kEsc = 0x1B;
constexpr std::uint16_t kEscKey = 0x011B;
constexpr std::size_t kLongestSequence = 32;  // longer is garbage, not a key

std::uint16_t extended(std::uint8_t scan) { return static_cast<std::uint16_t>(scan << 8); }

// The US-layout scan code of a printable ASCII character; 0 when none.
std::uint8_t scanOfAscii(std::uint8_t c) {
  struct Row {
    std::string_view plain, shifted;
    std::uint8_t firstScan;
  };
  static constexpr Row kRows[] = {
      {"1234567890-=", "!@#$%^&*()_+", 0x02},
      {"qwertyuiop[]", "QWERTYUIOP{}", 0x10},
      {"asdfghjkl;'`", "ASDFGHJKL:\"~", 0x1E},
      {"\\zxcvbnm,./", "|ZXCVBNM<>?", 0x2B},
  };
  if (c == ' ') return 0x39;
  for (const Row& row : kRows) {
    std::size_t at = row.plain.find(static_cast<char>(c));
    if (at == std::string_view::npos) at = row.shifted.find(static_cast<char>(c));
    if (at != std::string_view::npos) return static_cast<std::uint8_t>(row.firstScan + at);
  }
  return 0;
}

// A byte typed on its own (ESC and bytes 80h+ excepted).
std::uint16_t plainKey(std::uint8_t b) {
  switch (b) {
    case 0x00:
      return 0x0300;  // Ctrl+2 (Ctrl+@)
    case 0x08:
    case 0x7F:
      return 0x0E08;  // terminals send DEL for Backspace
    case 0x09:
      return 0x0F09;
    case 0x0A:
      return 0x1C0A;  // Ctrl+Enter
    case 0x0D:
      return 0x1C0D;
    case 0x1C:
      return 0x2B1C;  // Ctrl+Backslash
    case 0x1D:
      return 0x1B1D;  // Ctrl+]
    case 0x1E:
      return 0x071E;  // Ctrl+6
    case 0x1F:
      return 0x0C1F;  // Ctrl+minus
    default:
      break;
  }
  if (b < 0x20)
    return static_cast<std::uint16_t>(scanOfAscii('a' + b - 1) << 8 | b);  // Ctrl+letter
  return static_cast<std::uint16_t>(scanOfAscii(b) << 8 | b);
}

// Alt with a key: the letters give their own scan code, the top row's digits,
// minus and equals the codes 78h-83h; the PC has no Alt word for the rest.
std::optional<std::uint16_t> altKey(std::uint8_t b) {
  if (b >= 'A' && b <= 'Z') b = static_cast<std::uint8_t>(b - 'A' + 'a');
  if (b >= 'a' && b <= 'z') return extended(scanOfAscii(b));
  if (b >= '1' && b <= '9') return extended(static_cast<std::uint8_t>(0x78 + (b - '1')));
  if (b == '0') return extended(0x81);
  if (b == '-') return extended(0x82);
  if (b == '=') return extended(0x83);
  return std::nullopt;
}

// The xterm modifier parameter: 1 + (1 Shift, 2 Alt, 4 Ctrl, 8 Meta).
HeldShifts modifiersOf(int parameter) {
  int bits = parameter > 1 ? parameter - 1 : 0;
  return {(bits & 1) != 0, (bits & 10) != 0, (bits & 4) != 0};
}

// The keys of a CSI or SS3 sequence that a capital letter ends.
std::optional<std::uint16_t> letterFinal(char final, HeldShifts m) {
  static constexpr std::string_view kCursorFinals = "ABCDHF";
  static constexpr EditingKey kCursorKeys[] = {EditingKey::Up,    EditingKey::Down,
                                               EditingKey::Right, EditingKey::Left,
                                               EditingKey::Home,  EditingKey::End};
  std::size_t at = kCursorFinals.find(final);
  if (at != std::string_view::npos) return editingKeyWord(kCursorKeys[at], m);
  if (final >= 'P' && final <= 'S') return functionKeyWord(final - 'P' + 1, m);  // F1-F4
  return std::nullopt;
}

// rxvt's cursor keys with Shift (CSI) or Ctrl (SS3): a, b, c and d for Up,
// Down, Right and Left.
std::optional<std::uint16_t> rxvtArrow(char final, HeldShifts held) {
  static constexpr EditingKey kArrows[] = {EditingKey::Up, EditingKey::Down, EditingKey::Right,
                                           EditingKey::Left};
  return editingKeyWord(kArrows[final - 'a'], held);
}

// The VT220 numbers of CSI n ~.
std::optional<std::uint16_t> tildeKey(int number, HeldShifts m) {
  // 1 to 8: Home, Ins, Del, End, PgUp, PgDn, and Home and End again (rxvt).
  static constexpr EditingKey kEditingNumbers[] = {
      EditingKey::Home, EditingKey::Ins,  EditingKey::Del,  EditingKey::End,
      EditingKey::PgUp, EditingKey::PgDn, EditingKey::Home, EditingKey::End};
  if (number >= 1 && number <= 8) return editingKeyWord(kEditingNumbers[number - 1], m);
  static constexpr int kFunctionNumbers[] = {11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 23, 24};
  for (int f = 0; f < 12; ++f)
    if (kFunctionNumbers[f] == number) return functionKeyWord(f + 1, m);
  static constexpr int kShiftedNumbers[] = {25, 26, 28, 29, 31, 32, 33, 34};  // F13-F20
  for (int f = 0; f < 8; ++f) {
    if (kShiftedNumbers[f] == number) {
      m.shift = true;
      return functionKeyWord(f + 3, m);
    }
  }
  return std::nullopt;
}

std::vector<int> parametersOf(std::string_view text) {
  std::vector<int> numbers{0};
  for (char c : text) {
    if (c == ';') {
      numbers.push_back(0);
    } else if (c >= '0' && c <= '9' && numbers.back() < 10000) {
      numbers.back() = numbers.back() * 10 + (c - '0');
    }
  }
  return numbers;
}

std::optional<std::uint16_t> csiKey(std::string_view parameterText, char final) {
  if (!parameterText.empty() && (parameterText[0] < '0' || parameterText[0] > ';'))
    return std::nullopt;  // private sequences (mouse, replies) are no keys
  std::vector<int> p = parametersOf(parameterText);
  HeldShifts m = modifiersOf(p.size() >= 2 ? p[1] : 1);
  switch (final) {
    case 'Z':
      return extended(0x0F);  // Shift+Tab
    case '~':
      return tildeKey(p[0], m);
    case '$':
      m.shift = true;
      return tildeKey(p[0], m);  // rxvt's modified forms
    case '^':
      m.ctrl = true;
      return tildeKey(p[0], m);
    case '@':
      m.ctrl = m.shift = true;
      return tildeKey(p[0], m);
    case 'a':
    case 'b':
    case 'c':
    case 'd':
      return rxvtArrow(final, {});  // Shift gives the keys' own scan codes
    default:
      return letterFinal(final, m);
  }
}

std::optional<std::uint16_t> ss3Key(std::string_view digits, char final) {
  HeldShifts m = modifiersOf(parametersOf(digits)[0]);
  switch (final) {
    case 'M':
      return 0x1C0D;  // keypad Enter
    case 'a':
    case 'b':
    case 'c':
    case 'd':
      return rxvtArrow(final, {.ctrl = true});
    default:
      return letterFinal(final, m);
  }
}

bool isCursorReport(std::string_view parameterText, char final) {
  return final == 'R' && parameterText.find(';') != std::string_view::npos;
}

}  // namespace

void KeyDecoder::feed(std::uint8_t byte) {
  held_.push_back(static_cast<char>(byte));
  decodeHeld();
}

void KeyDecoder::timeOut() {
  if (held_.size() == 1 && static_cast<std::uint8_t>(held_[0]) == kEsc) {
    keys_.push_back(kEscKey);
  } else if (held_.size() == 2 && static_cast<std::uint8_t>(held_[0]) == kEsc) {
    if (auto key = altKey(static_cast<std::uint8_t>(held_[1]))) keys_.push_back(*key);
  }
  held_.clear();
}

std::optional<std::uint16_t> KeyDecoder::nextKey() const {
  if (keys_.empty()) return std::nullopt;
  return keys_.front();
}

void KeyDecoder::dropKey() {
  if (!keys_.empty()) keys_.pop_front();
}

void KeyDecoder::clear() {
  keys_.clear();
  held_.clear();
}

// Decodes whole keys from the front of the held bytes; what remains is the
// unfinished start of one.
void KeyDecoder::decodeHeld() {
  while (!held_.empty()) {
    auto lead = static_cast<std::uint8_t>(held_[0]);
    bool complete = true;
    std::size_t used = 1;
    if (lead == kEsc) {
      used = decodeEscape(complete);
    } else if (lead < 0x80) {
      keys_.push_back(plainKey(lead));
    } else {
      used = decodeCharacter(complete);
    }
    if (!complete) return;
    held_.erase(0, used);
  }
}

// The held bytes begin with a byte above 7Fh: a key typed as UTF-8, taken
// as its code page byte with scan code 0, as Alt+keypad gives. A character
// the code page lacks is dropped; so are bytes that are not UTF-8, up to
// the first that may start a key of its own.
std::size_t KeyDecoder::decodeCharacter(bool& complete) {
  int following = utf8FollowingBytes(static_cast<std::uint8_t>(held_[0]));
  if (following < 0) return 1;
  auto length = static_cast<std::size_t>(following) + 1;
  std::size_t used = 1;
  while (used < length && used < held_.size() &&
         (static_cast<std::uint8_t>(held_[used]) & 0xC0) == 0x80)
    ++used;
  if (used < length) {
    complete = used < held_.size();
    return used;
  }
  if (auto code = decodeUtf8(std::string_view(held_).substr(0, length))) {
    auto byte = unicodeToCp437(code->front());
    if (byte && *byte >= 0x80) keys_.push_back(*byte);
  }
  return length;
}

// The held bytes begin with ESC: how many of them make one key (pushed when
// the PC has a word for it), or incomplete.
std::size_t KeyDecoder::decodeEscape(bool& complete) {
  complete = false;
  if (held_.size() < 2) return 0;
  auto second = static_cast<std::uint8_t>(held_[1]);
  complete = true;
  if (second == kEsc) {
    keys_.push_back(kEscKey);
    return 1;
  }
  if (second >= 0x80) return 1;  // Alt with a non-ASCII key: the key alone
  if (second != '[' && second != 'O') {
    if (auto key = altKey(second)) keys_.push_back(*key);
    return 2;
  }
  bool csi = second == '[';
  std::size_t at = 2;
  if (csi && held_.size() > 2 && held_[2] == '[') {  // Linux console F1-F5: ESC [ [ A-E
    if (held_.size() < 4) return complete = false, 0;
    char f = held_[3];
    if (f >= 'A' && f <= 'E') keys_.push_back(functionKeyWord(f - 'A' + 1, {}));
    return 4;
  }
  while (at < held_.size()) {
    auto b = static_cast<std::uint8_t>(held_[at]);
    bool parameter =
        csi ? (b >= 0x30 && b <= 0x3F) || (b >= 0x20 && b < 0x24) || (b > 0x24 && b < 0x30)
            : b >= '0' && b <= '9';
    if (parameter) {
      ++at;
      continue;
    }
    if (b < 0x20 || b >= 0x7F) return at;  // broken off: drop what came, decode the rest anew
    std::string_view parameters(held_.data() + 2, at - 2);
    char final = static_cast<char>(b);
    if (csi && cursorReportExpected_ && isCursorReport(parameters, final)) {
      cursorReportExpected_ = false;
    } else if (auto key = csi ? csiKey(parameters, final) : ss3Key(parameters, final)) {
      keys_.push_back(*key);
    }
    return at + 1;
  }
  if (held_.size() > kLongestSequence) return held_.size();
  complete = false;
  return 0;
}

}  // namespace morval
