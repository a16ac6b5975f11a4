// How code page 437 bytes reach a reader on the host: as they are (a DOS
// file or pipe), as UTF-8, or in another character set, with plain ASCII
// stand-ins for the glyphs that set lacks.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace morval {

class GlyphEncoding {
 public:
  // One glyph's UTF-8 in the reader's set, or nothing when the set lacks it.
  using Converter = std::function<std::optional<std::string>(std::string_view utf8)>;

  static GlyphEncoding cp437Bytes();
  static GlyphEncoding utf8();
  static GlyphEncoding converted(const Converter& convert);

  // What a screen cell shows for a byte: one character.
  std::string_view cell(std::uint8_t byte) const { return cells_[byte]; }
  // A line's bytes for a file or a terminal that takes lines: the bytes
  // below 80h as they are (CR LF and the control bytes act as in a file).
  std::string text(std::string_view bytes) const;
  bool keepsBytes() const { return keepsBytes_; }

 private:
  GlyphEncoding() = default;

  std::array<std::string, 256> cells_;
  std::array<std::string, 256> lines_;
  bool keepsBytes_ = false;
};

}  // namespace morval
