#include "platform/wide_text-win32.h"

#include <cstdint>
#include <cwctype>

#include "platform/cp437.h"

namespace morval {

namespace {

// Each character of a UTF-16 text in turn; an unpaired surrogate is
// U+FFFD, which code page 437 does not have.
template <class Visit>
void eachCharacter(std::wstring_view wide, Visit visit) {
  for (std::size_t i = 0; i < wide.size(); ++i) {
    char32_t c = static_cast<char16_t>(wide[i]);
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 &&
        wide[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char16_t>(wide[i + 1]) - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    visit(c);
  }
}

std::optional<std::uint8_t> dosByteOf(char32_t c) {
  if (c < 0x80) return static_cast<std::uint8_t>(c);
  return unicodeToCp437(c);
}

}  // namespace

std::wstring wideOfDos(std::string_view bytes) {
  std::wstring out;
  out.reserve(bytes.size());
  // Every glyph of the code page is in the first plane: one UTF-16 unit.
  for (char b : bytes) {
    auto byte = static_cast<std::uint8_t>(b);
    out += static_cast<wchar_t>(byte < 0x80 ? byte : cp437ToUnicode(byte));
  }
  return out;
}

std::optional<std::string> dosOfWide(std::wstring_view wide) {
  std::string out;
  bool whole = true;
  eachCharacter(wide, [&](char32_t c) {
    if (auto byte = dosByteOf(c))
      out += static_cast<char>(*byte);
    else
      whole = false;
  });
  if (!whole) return std::nullopt;
  return out;
}

std::string dosOfWideOrMarked(std::wstring_view wide) {
  std::string out;
  eachCharacter(wide, [&](char32_t c) { out += static_cast<char>(dosByteOf(c).value_or('?')); });
  return out;
}

std::string utf8OfWide(std::wstring_view wide) {
  std::string out;
  eachCharacter(wide, [&](char32_t c) { out += encodeUtf8(c); });
  return out;
}

std::wstring wideOfUtf8(std::string_view utf8) {
  std::wstring out;
  auto unit = [&out](char32_t c) {
    if (c < 0x10000) {
      out += static_cast<wchar_t>(c);
      return;
    }
    c -= 0x10000;
    out += static_cast<wchar_t>(0xD800 + (c >> 10));
    out += static_cast<wchar_t>(0xDC00 + (c & 0x3FF));
  };
  for (std::size_t at = 0; at < utf8.size();) {
    int following = utf8FollowingBytes(static_cast<std::uint8_t>(utf8[at]));
    std::size_t length = following < 0 ? 1 : static_cast<std::size_t>(following) + 1;
    std::optional<std::u32string> decoded =
        following < 0 ? std::nullopt : decodeUtf8(utf8.substr(at, length));
    if (decoded && decoded->size() == 1) {
      unit((*decoded)[0]);
      at += length;
    } else {
      unit(0xFFFD);
      ++at;
    }
  }
  return out;
}

bool sameNameIgnoringCase(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::towupper(a[i]) != std::towupper(b[i])) return false;
  return true;
}

std::optional<std::wstring> windowsSetting(const std::vector<std::wstring>& environment,
                                           std::wstring_view name) {
  for (const std::wstring& entry : environment)
    if (entry.size() > name.size() && entry[name.size()] == L'=' &&
        sameNameIgnoringCase(std::wstring_view(entry).substr(0, name.size()), name))
      return entry.substr(name.size() + 1);
  return std::nullopt;
}

}  // namespace morval
