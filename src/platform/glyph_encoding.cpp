#include "platform/glyph_encoding.h"

#include "platform/cp437.h"

namespace morval {

GlyphEncoding GlyphEncoding::cp437Bytes() {
  GlyphEncoding encoding;
  for (int b = 0; b < 256; ++b) {
    encoding.cells_[b] = std::string(1, static_cast<char>(b));
    encoding.lines_[b] = encoding.cells_[b];
  }
  encoding.keepsBytes_ = true;
  return encoding;
}

GlyphEncoding GlyphEncoding::utf8() {
  return converted([](std::string_view utf8) { return std::string(utf8); });
}

GlyphEncoding GlyphEncoding::converted(const Converter& convert) {
  GlyphEncoding encoding;
  for (int b = 0; b < 256; ++b) {
    auto byte = static_cast<std::uint8_t>(b);
    std::optional<std::string> glyph = convert(cp437ToUtf8(byte));
    encoding.cells_[b] = glyph ? *glyph : std::string(asciiStandIn(byte, true));
    encoding.lines_[b] = glyph ? *glyph : std::string(asciiStandIn(byte));
    if (b < 0x80) encoding.lines_[b] = std::string(1, static_cast<char>(b));
  }
  return encoding;
}

std::string GlyphEncoding::text(std::string_view bytes) const {
  if (keepsBytes_) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) out += lines_[static_cast<std::uint8_t>(c)];
  return out;
}

}  // namespace morval
