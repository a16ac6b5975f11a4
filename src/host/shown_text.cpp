#include "host/shown_text.h"

#include <cstdio>

namespace morval {

namespace {

std::string escaped(unsigned char byte) {
  switch (byte) {
    case '\a':
      return "\\a";
    case '\b':
      return "\\b";
    case '\t':
      return "\\t";
    case '\n':
      return "\\n";
    case '\v':
      return "\\v";
    case '\f':
      return "\\f";
    case '\r':
      return "\\r";
    default: {
      char octal[8];
      std::snprintf(octal, sizeof octal, "\\%03o", static_cast<unsigned>(byte));
      return octal;
    }
  }
}

bool isControl(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

// U+0080 to U+009F in UTF-8: C2 80 to C2 9F.
bool startsC1Control(std::string_view text, std::size_t at) {
  return static_cast<unsigned char>(text[at]) == 0xC2 && at + 1 < text.size() &&
         static_cast<unsigned char>(text[at + 1]) >= 0x80 &&
         static_cast<unsigned char>(text[at + 1]) <= 0x9F;
}

}  // namespace

std::string withControlsShown(std::string_view text, bool onTerminal) {
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t at = 0; at < text.size(); ++at) {
    auto byte = static_cast<unsigned char>(text[at]);
    if (startsC1Control(text, at)) {
      shown += onTerminal ? "?" : escaped(byte) + escaped(static_cast<unsigned char>(text[at + 1]));
      ++at;
    } else if (isControl(byte)) {
      shown += onTerminal ? "?" : escaped(byte);
    } else {
      shown += text[at];
    }
  }
  return shown;
}

}  // namespace morval
