/*
 * Tells a list's encoding from its bytes in a fixed order and hands back UTF-8: the byte-order
 * marks first, then whether the text decodes as UTF-8, and the caller's code page only when
 * nothing else fits.
 */
#include "host/area_list_text.h"

#include <cstdint>

#include "platform/cp437.h"

namespace morval {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

std::uint16_t unitAt(std::string_view bytes, std::size_t i, bool bigEndian) {
  auto byte = [&](std::size_t at) { return static_cast<std::uint8_t>(bytes[at]); };
  return static_cast<std::uint16_t>(bigEndian ? (byte(i) << 8) | byte(i + 1)
                                              : (byte(i + 1) << 8) | byte(i));
}

// A lone surrogate, or an odd last byte, is U+FFFD: a name with it is then
// not found, and said so, instead of standing for another.
std::string utf8OfUtf16(std::string_view bytes, bool bigEndian) {
  std::string out;
  std::size_t i = 0;
  for (; i + 1 < bytes.size(); i += 2) {
    char32_t unit = unitAt(bytes, i, bigEndian);
    if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < bytes.size()) {
      char32_t low = unitAt(bytes, i + 2, bigEndian);
      if (low >= 0xDC00 && low < 0xE000) {
        // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra step of two passes over
        // the low half, which would otherwise be read again as a lone surrogate.
        out += encodeUtf8(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        i += 2;
        continue;
      }
    }
    out += encodeUtf8(unit >= 0xD800 && unit < 0xE000 ? kReplacement : unit);
  }
  if (i < bytes.size()) out += encodeUtf8(kReplacement);
  return out;
}

}  // namespace

std::string areaListAsUtf8(std::string_view bytes, const LegacyText& legacy) {
  if (bytes.starts_with("\xEF\xBB\xBF")) return std::string(bytes.substr(3));
  if (bytes.starts_with("\xFF\xFE")) return utf8OfUtf16(bytes.substr(2), false);
  if (bytes.starts_with("\xFE\xFF")) return utf8OfUtf16(bytes.substr(2), true);
  // Plain ASCII passes this test too, so it comes back unchanged and never reaches the code page.
  if (decodeUtf8(bytes)) return std::string(bytes);
  return legacy(bytes);
}

}  // namespace morval
