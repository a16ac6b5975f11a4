// A description file is a DOS text, often with colour codes for a
// terminal: its lines end in CR LF, a CR or an LF, an end mark (1Ah) ends
// it, and an escape with what follows it is a colour or cursor code, not
// text. The lines keep their own breaks (a DIZ is written to fit 45
// columns); a longer one is carried on at a blank, or cut where it has
// none.
#include "updater/diz_text.h"

#include <utility>

namespace morval {

namespace {

constexpr char kEscape = '\x1B';
constexpr char kEndMark = '\x1A';

bool isControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

// An escape sequence's length from its escape: ESC [ with parameters up to
// its final byte (40h-7Eh), or ESC and the one byte after it.
std::size_t escapeLength(std::string_view bytes, std::size_t at) {
  std::size_t next = at + 1;
  if (next >= bytes.size()) return 1;
  if (bytes[next] != '[') return 2;
  for (std::size_t i = next + 1; i < bytes.size(); ++i) {
    auto c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0x40 && c <= 0x7E) return i - at + 1;
    if (c < 0x20 || c > 0x3F) return i - at;  // a broken sequence ends before this byte
  }
  return bytes.size() - at;
}

std::string trimmedRight(std::string line) {
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

// The text's lines, cleaned and trimmed right; runs of blank lines within
// it become one, and those at its ends go.
std::vector<std::string> cleanLines(std::string_view bytes) {
  std::vector<std::string> lines(1);
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    char c = bytes[at];
    if (c == kEndMark) break;
    if (c == kEscape) {
      at += escapeLength(bytes, at) - 1;
    } else if (c == '\r' || c == '\n') {
      if (c == '\r' && at + 1 < bytes.size() && bytes[at + 1] == '\n') ++at;
      lines.emplace_back();
    } else if (c == '\t') {
      lines.back() += ' ';
    } else if (!isControl(static_cast<unsigned char>(c))) {
      lines.back() += c;
    }
  }
  std::vector<std::string> kept;
  for (std::string& line : lines) {
    line = trimmedRight(std::move(line));
    bool blank = line.empty();
    if (blank && (kept.empty() || kept.back().empty())) continue;
    kept.push_back(std::move(line));
  }
  if (!kept.empty() && kept.back().empty()) kept.pop_back();
  return kept;
}

// The part of `line` that fits `width`, broken at the last blank that
// leaves something before it, else cut; `rest` is what is left, its
// leading blanks gone.
std::string takeFitting(std::string& line, std::size_t width) {
  if (line.size() <= width) return std::exchange(line, std::string());
  std::size_t cut = width;
  std::size_t blank = line.rfind(' ', width);
  if (blank != std::string::npos && blank > 0 && line.find_first_not_of(' ') < blank) cut = blank;
  std::string head = trimmedRight(line.substr(0, cut));
  std::size_t restStart = line.find_first_not_of(' ', cut);
  line = restStart == std::string::npos ? std::string() : line.substr(restStart);
  return head;
}

// A text cut at its last line may end on a blank line within it.
std::vector<std::string> withoutBlankEnd(std::vector<std::string> lines) {
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

}  // namespace

std::vector<std::string> descriptionLines(std::string_view bytes, const DescriptionRoom& room) {
  std::vector<std::string> out;
  if (room.firstWidth == 0 || room.nextWidth == 0) return out;
  for (std::string line : cleanLines(bytes)) {
    do {
      if (out.size() >= room.mostLines) return withoutBlankEnd(std::move(out));
      std::size_t width = out.empty() ? room.firstWidth : room.nextWidth;
      // The first line of all is the entry's own and needs no blanks ahead;
      // an indent that leaves no room goes as well.
      if (out.empty() || line.find_first_not_of(' ') >= width)
        line.erase(0, line.find_first_not_of(' '));
      out.push_back(takeFitting(line, width));
    } while (!line.empty());
  }
  return out;
}

}  // namespace morval
