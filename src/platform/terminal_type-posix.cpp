#include "platform/terminal_type-posix.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morval {

namespace {

// The directories a terminfo entry may be in, in the order they are
// searched.
std::vector<std::string> terminfoDirectories() {
  std::vector<std::string> directories;
  if (const char* own = std::getenv("TERMINFO"); own != nullptr && *own != '\0')
    directories.emplace_back(own);
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
    directories.push_back(std::string(home) + "/.terminfo");
  if (const char* list = std::getenv("TERMINFO_DIRS"); list != nullptr) {
    std::string_view rest = list;
    while (!rest.empty()) {
      std::size_t colon = rest.find(':');
      std::string_view one = rest.substr(0, colon);
      if (!one.empty()) directories.emplace_back(one);
      rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
  }
  for (const char* system : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"})
    directories.emplace_back(system);
  return directories;
}

std::optional<std::string> terminfoEntry(const std::string& name) {
  char hex[3];
  std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(name[0]));
  for (const std::string& directory : terminfoDirectories()) {
    for (const std::string& sub : {std::string(1, name[0]), std::string(hex)}) {
      std::ifstream in(directory + "/" + sub + "/" + name, std::ios::binary);
      if (in) return std::string(std::istreambuf_iterator<char>(in), {});
    }
  }
  return std::nullopt;
}

// The compiled entry: a header of six little-endian 16-bit numbers (magic,
// sizes of the names, booleans, numbers, string offsets and string table),
// the names, the booleans, a pad to an even offset, the numbers (16 or 32
// bits as the magic says) and the string offsets; cursor_address is
// string 10, absent when its offset is negative.
std::optional<bool> hasCursorAddressing(const std::string& entry) {
  auto word = [&entry](std::size_t at) -> int {
    if (at + 1 >= entry.size()) return -1;
    return static_cast<unsigned char>(entry[at]) | static_cast<unsigned char>(entry[at + 1]) << 8;
  };
  constexpr int kLegacyMagic = 0432;
  constexpr int kWideMagic = 01036;
  constexpr int kCursorAddress = 10;
  int magic = word(0);
  if (magic != kLegacyMagic && magic != kWideMagic) return std::nullopt;
  int names = word(2), booleans = word(4), numbers = word(6), strings = word(8);
  if (names < 0 || booleans < 0 || numbers < 0 || strings < 0) return std::nullopt;
  if (strings <= kCursorAddress) return false;
  std::size_t at = 12 + static_cast<std::size_t>(names + booleans);
  if (at % 2 != 0) ++at;
  at += static_cast<std::size_t>(numbers) * (magic == kWideMagic ? 4 : 2);
  int offset = word(at + 2 * kCursorAddress);
  if (offset < 0) return std::nullopt;
  return offset < 0x8000;  // 0xFFFF and 0xFFFE mark an absent capability
}

}  // namespace

bool terminalTypeCanDraw(const char* term) {
  if (term == nullptr || *term == '\0') return false;
  std::string name = term;
  if (name == "dumb" || name == "unknown" || name.find('/') != std::string::npos) return false;
  std::optional<std::string> entry = terminfoEntry(name);
  if (!entry) return true;
  return hasCursorAddressing(*entry).value_or(true);
}

}  // namespace morval
