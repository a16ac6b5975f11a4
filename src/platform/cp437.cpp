#include "platform/cp437.h"

#include <array>
#include <string>

namespace morval {

namespace {

// Row by row, sixteen bytes a row.
constexpr std::array<char16_t, 256> kGlyphs = {
    // 00h-0Fh: 00h is a blank cell
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  //
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  //
    // 10h-1Fh
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  //
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  //
    // 20h-7Fh: ASCII, then the house at 7Fh
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  //
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  //
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  //
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  //
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  //
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  //
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  //
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,  //
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  //
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  //
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  //
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,  //
    // 80h-9Fh: accented letters and currency
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  //
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  //
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  //
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  //
    // A0h-AFh
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  //
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  //
    // B0h-DFh: shades, box drawing, blocks
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  //
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  //
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  //
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  //
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  //
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  //
    // E0h-FFh: Greek and mathematics
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  //
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  //
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  //
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  //
};

// Built once, so that the renderer hands out views and never allocates.
const std::array<std::string, 256>& utf8Glyphs() {
  static const std::array<std::string, 256> table = [] {
    std::array<std::string, 256> glyphs;
    for (int b = 0; b < 256; ++b) glyphs[b] = encodeUtf8(kGlyphs[b]);
    return glyphs;
  }();
  return table;
}

}  // namespace

std::string encodeUtf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

char32_t cp437ToUnicode(std::uint8_t byte) { return kGlyphs[byte]; }

std::string_view cp437ToUtf8(std::uint8_t byte) { return utf8Glyphs()[byte]; }

std::optional<std::uint8_t> unicodeToCp437(char32_t codePoint) {
  switch (codePoint) {
    case 0x03B2:
      return 0xE1;  // beta for the sharp s
    case 0x03BC:
      return 0xE6;  // Greek mu for the micro sign
    case 0x2126:
      return 0xEA;  // ohm sign for omega
    default:
      break;
  }
  // From 01h, so that a blank is 20h and never the empty cell 00h.
  for (int b = 1; b < 256; ++b)
    if (kGlyphs[b] == codePoint) return static_cast<std::uint8_t>(b);
  return std::nullopt;
}

std::optional<std::string> utf8TextToCp437(std::string_view utf8) {
  std::optional<std::u32string> codePoints = decodeUtf8(utf8);
  if (!codePoints) return std::nullopt;
  std::string bytes;
  bytes.reserve(codePoints->size());
  for (char32_t codePoint : *codePoints) {
    std::optional<std::uint8_t> byte = codePoint < 0x80
                                           ? std::optional(static_cast<std::uint8_t>(codePoint))
                                           : unicodeToCp437(codePoint);
    if (!byte) return std::nullopt;
    bytes += static_cast<char>(*byte);
  }
  return bytes;
}

std::string cp437TextToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    auto b = static_cast<std::uint8_t>(c);
    if (b < 0x80)
      out += c;
    else
      out += cp437ToUtf8(b);
  }
  return out;
}

int utf8FollowingBytes(std::uint8_t lead) {
  if (lead < 0x80) return 0;
  if (lead >= 0xC2 && lead < 0xE0) return 1;
  if (lead >= 0xE0 && lead < 0xF0) return 2;
  if (lead >= 0xF0 && lead < 0xF5) return 3;
  return -1;
}

std::optional<std::u32string> decodeUtf8(std::string_view bytes) {
  static constexpr char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
  std::u32string out;
  for (std::size_t i = 0; i < bytes.size();) {
    auto lead = static_cast<std::uint8_t>(bytes[i]);
    int more = utf8FollowingBytes(lead);
    if (more < 0 || bytes.size() - i <= static_cast<std::size_t>(more)) return std::nullopt;
    char32_t c = more == 0 ? lead : lead & (0x3F >> more);
    for (int k = 1; k <= more; ++k) {
      auto next = static_cast<std::uint8_t>(bytes[i + static_cast<std::size_t>(k)]);
      if ((next & 0xC0) != 0x80) return std::nullopt;
      c = c << 6 | (next & 0x3F);
    }
    if (c < kLeast[more] || (c >= 0xD800 && c < 0xE000) || c > 0x10FFFF) return std::nullopt;
    out += c;
    i += static_cast<std::size_t>(more) + 1;
  }
  return out;
}

std::string_view asciiStandIn(std::uint8_t byte, bool oneCell) {
  static const std::array<std::string, 128> kAscii = [] {
    std::array<std::string, 128> ascii;
    for (int b = 0; b < 128; ++b) ascii[b] = std::string(1, static_cast<char>(b));
    return ascii;
  }();
  // The accented letters of 80h-A5h by their letter.
  static constexpr std::string_view kLetters = "CueaaaaceeeiiiAAEaAooouuyOU";
  static constexpr std::string_view kMoreLetters = "aiounN";
  if (byte >= 0x20 && byte < 0x7F) return kAscii[byte];
  if (byte == 0xAE) return oneCell ? "<" : "<<";
  if (byte == 0xAF) return oneCell ? ">" : ">>";
  if (byte == 0x00 || byte == 0xFF) return " ";
  if ((byte >= 0xB0 && byte <= 0xB2) || (byte >= 0xDB && byte <= 0xDF)) return "#";
  if (byte >= 0xB3 && byte <= 0xDA) {
    char32_t glyph = cp437ToUnicode(byte);
    if (glyph == 0x2502 || glyph == 0x2551) return "|";
    if (glyph == 0x2500 || glyph == 0x2550) return "-";
    return "+";
  }
  if (byte >= 0x80 && byte - 0x80u < kLetters.size()) return kLetters.substr(byte - 0x80u, 1);
  if (byte >= 0xA0 && byte - 0xA0u < kMoreLetters.size())
    return kMoreLetters.substr(byte - 0xA0u, 1);
  return "?";
}

}  // namespace morval
