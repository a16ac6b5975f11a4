#include "updater/list_form.h"

#include <algorithm>
#include <array>
#include <bit>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/cp437.h"
#include "platform/dos_files.h"
#include "services/error_trap.h"
#include "services/line_bytes.h"
#include "services/runtime.h"
#include "services/seq_file.h"
#include "services/text.h"

namespace morval {

namespace {

using line_bytes::kCr;
using line_bytes::kEndMark;
using line_bytes::kLf;
constexpr std::array<std::uint8_t, 3> kByteOrderMark = {0xEF, 0xBB, 0xBF};

// The characters code page 437's box and block graphics stand among.
constexpr char32_t kFirstBoxCharacter = 0x2500;
constexpr char32_t kLastBoxCharacter = 0x259F;
// From here on a character takes three bytes or more of UTF-8.
constexpr char32_t kFirstThreeByteCharacter = 0x800;

bool isHighByte(char c) { return static_cast<std::uint8_t>(c) >= 0x80; }
bool isBoxCharacter(char32_t c) { return c >= kFirstBoxCharacter && c <= kLastBoxCharacter; }
bool isInCodePage437(char32_t c) { return unicodeToCp437(c).has_value(); }
bool isAsciiLetterOrDigit(char32_t c) {
  return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9');
}
// Greek and Cyrillic letters: words of them are text, which art pairs
// (╨ or ╤ and a box piece) do not spell three in a row.
bool isGreekOrCyrillic(char32_t c) { return c >= 0x370 && c <= 0x4FF; }
constexpr std::size_t kLettersOfAWord = 3;

// How many characters from each one on belong to a run of Greek or
// Cyrillic letters.
std::vector<std::size_t> letterRuns(const std::u32string& characters) {
  std::vector<std::size_t> runs(characters.size() + 1, 0);
  for (std::size_t i = characters.size(); i-- > 0;)
    runs[i] = isGreekOrCyrillic(characters[i]) ? runs[i + 1] + 1 : 0;
  return runs;
}

// What a line that decodes as UTF-8 spells, for and against UTF-8; before
// is the character that comes before the first of them.
struct Weight {
  long long forUtf8 = 0;
  long long againstUtf8 = 0;
};

Weight weightOf(char32_t before, const std::u32string& characters) {
  Weight weight;
  std::vector<std::size_t> runs = letterRuns(characters);
  std::size_t run = 0;  // the run of letters the character stands in
  for (std::size_t i = 0; i < characters.size(); ++i) {
    char32_t c = characters[i];
    char32_t after = i + 1 < characters.size() ? characters[i + 1] : U'\0';
    bool inWord = isAsciiLetterOrDigit(before) || isAsciiLetterOrDigit(after);
    run = runs[i] == 0 ? 0 : std::max(run, runs[i]);
    before = c;
    if (c < 0x80) continue;
    bool known = isBoxCharacter(c) || isInCodePage437(c);
    if (c >= kFirstThreeByteCharacter) {
      if (known) ++weight.forUtf8;
    } else if (run >= kLettersOfAWord || (inWord && known)) {
      ++weight.forUtf8;
    } else if (!inWord && !known) {
      ++weight.againstUtf8;
    }
  }
  return weight;
}

// The first byte in [at, end) that ends a line, is dropped or ends the
// data, or with `orHigh` one of 80h or more.
const char* findNotableByte(const char* at, const char* end, bool orHigh) {
  auto* from = reinterpret_cast<const std::uint8_t*>(at);
  auto* to = reinterpret_cast<const std::uint8_t*>(end);
  const std::uint8_t* found =
      orHigh ? line_bytes::find<true>(from, to) : line_bytes::find(from, to);
  return at + (found - from);
}

// Plain lines: a stretch of whole lines at the start of `bytes` that hold
// no byte of 80h or more, no NUL and no 1Ah, each ended by CR LF, none as
// long as a text; the scan would only count them. Their bytes and their
// number; the stretch ends at the last LF of the 64-byte words that hold
// nothing else.
struct PlainLines {
  std::size_t bytes = 0;
  long long lines = 0;
};

struct WordMasks {
  std::uint64_t cr = 0;
  std::uint64_t lf = 0;
  std::uint64_t other = 0;  // NUL, 1Ah and high bytes
};

WordMasks masksOf(const std::uint8_t* word) {
  WordMasks masks;
  int at = 0;
#if defined(__SSE2__)
  auto bitsOf = [](__m128i flags) {
    return std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(flags))};
  };
  for (; at < 64; at += 16) {
    __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(word + at));
    masks.cr |= bitsOf(_mm_cmpeq_epi8(block, _mm_set1_epi8(kCr))) << at;
    masks.lf |= bitsOf(_mm_cmpeq_epi8(block, _mm_set1_epi8(kLf))) << at;
    __m128i nulOrMark = _mm_or_si128(_mm_cmpeq_epi8(block, _mm_setzero_si128()),
                                     _mm_cmpeq_epi8(block, _mm_set1_epi8(kEndMark)));
    masks.other |= (bitsOf(nulOrMark) | bitsOf(block)) << at;
  }
#endif
  for (; at < 64; ++at) {
    std::uint8_t byte = word[at];
    std::uint64_t bit = std::uint64_t{1} << at;
    if (byte == kCr) masks.cr |= bit;
    if (byte == kLf) masks.lf |= bit;
    if (byte == 0 || byte == kEndMark || byte >= 0x80) masks.other |= bit;
  }
  return masks;
}

PlainLines plainLinesAt(std::string_view bytes) {
  PlainLines plain;
  auto* word = reinterpret_cast<const std::uint8_t*>(bytes.data());
  std::size_t words = bytes.size() / 64;
  std::uint64_t crBefore = 0;  // the last byte of the word before was a CR
  std::size_t sinceLf = 0;     // bytes of the stretch after its last LF
  for (std::size_t w = 0; w < words; ++w, word += 64) {
    WordMasks masks = masksOf(word);
    std::uint64_t lfAfterCr = masks.cr << 1 | crBefore;
    // A byte that ends the stretch: one of the others, an LF alone, or a
    // CR without its LF (the last byte's LF is the next word's).
    std::uint64_t ends = masks.other | (masks.lf ^ lfAfterCr);
    std::uint64_t lfs = masks.lf;
    if (ends != 0) lfs &= (std::uint64_t{1} << std::countr_zero(ends)) - 1;
    if (lfs != 0) {
      std::size_t lastLf = 63 - static_cast<std::size_t>(std::countl_zero(lfs));
      if (sinceLf + 64 > static_cast<std::size_t>(text::kMaxLength)) return plain;
      plain.bytes = w * 64 + lastLf + 1;
      plain.lines += std::popcount(lfs);
      sinceLf = 63 - lastLf;
    } else {
      sinceLf += 64;
    }
    if (ends != 0) return plain;
    crBefore = masks.cr >> 63;
  }
  return plain;
}

constexpr int kListChannel = 1;
// The list is looked at in pieces of this many bytes.
constexpr std::uint16_t kLookBytes = 32 * 1024;

}  // namespace

void ListFormScan::add(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size() && leadingBytes_ < kByteOrderMark.size();
       ++i, ++leadingBytes_)
    if (bomBytes_ == leadingBytes_ &&
        static_cast<std::uint8_t>(bytes[i]) == kByteOrderMark[leadingBytes_])
      ++bomBytes_;
  const char* at = bytes.data();
  const char* end = at + bytes.size();
  while (at != end && !finished_) {
    if (wholeLinesAtOnce_ && atLineStart()) {
      PlainLines plain = plainLinesAt({at, static_cast<std::size_t>(end - at)});
      lineNumber_ += plain.lines;
      at += plain.bytes;
      if (at == end) return;
    }
    // Up to the line's first high byte, then (kept from there on) up to
    // the byte that ends it.
    const char* stop = findNotableByte(at, end, highPart_.empty());
    addKept(std::string_view(at, static_cast<std::size_t>(stop - at)));
    if (stop == end || finished_) return;
    if (isHighByte(*stop)) {
      addKept(std::string_view(stop, 1));
    } else {
      addLineByte(static_cast<std::uint8_t>(*stop));
    }
    at = stop + 1;
  }
}

// Bytes the line reading keeps in the line as they are.
void ListFormScan::addKept(std::string_view run) {
  if (run.empty()) return;
  afterCr_ = false;
  lineLength_ += static_cast<long long>(run.size());
  if (lineLength_ > text::kMaxLength) finished_ = true;
  if (!highPart_.empty() || isHighByte(run.front()))
    highPart_ += run;
  else
    beforeHighPart_ = run.back();
}

void ListFormScan::addLineByte(std::uint8_t byte) {
  bool afterCr = afterCr_;
  afterCr_ = byte == kCr;
  switch (byte) {
    case kEndMark:
      finished_ = true;
      break;
    case kCr:
      endLine();
      break;
    case kLf:
      // After a CR the LF belongs to the same line end.
      if (afterCr) break;
      if (!bareLineFeedLine_) bareLineFeedLine_ = lineNumber_;
      endLine();
      break;
    default:  // NUL: the line reading drops it
      break;
  }
}

void ListFormScan::endLine() {
  noteLine(highPart_);
  highPart_.clear();
  beforeHighPart_ = '\0';
  lineLength_ = 0;
  ++lineNumber_;
}

// A line with a high byte either decodes as UTF-8 as a whole, and is
// weighed by what it spells, or each of its high bytes counts against.
void ListFormScan::noteLine(std::string_view fromFirstHighByte) {
  if (fromFirstHighByte.empty()) return;
  std::optional<std::u32string> characters = decodeUtf8(fromFirstHighByte);
  if (!characters) {
    againstUtf8_ += std::count_if(fromFirstHighByte.begin(), fromFirstHighByte.end(), isHighByte);
    return;
  }
  Weight weight = weightOf(static_cast<std::uint8_t>(beforeHighPart_), *characters);
  forUtf8_ += weight.forUtf8;
  againstUtf8_ += weight.againstUtf8;
  if (!firstUtf8Line_ && weight.forUtf8 > 0) firstUtf8Line_ = lineNumber_;
}

ListForm ListFormScan::form() const {
  ListFormScan whole = *this;
  if (!finished_) whole.noteLine(highPart_);  // the last line needs no line end
  ListForm form;
  form.bareLineFeedLine = whole.bareLineFeedLine_;
  form.byteOrderMark = bomBytes_ == kByteOrderMark.size();
  if (form.byteOrderMark)
    form.utf8Line = 1;
  else if (whole.forUtf8_ > whole.againstUtf8_)
    form.utf8Line = whole.firstUtf8Line_;
  return form;
}

std::optional<ListForm> listFormOfFile(DosFiles& files, const std::string& dosPath) {
  DosResult<std::uint16_t> opened = files.open(dosPath, 0);
  if (!opened.ok()) return std::nullopt;
  std::string block(kLookBytes, '\0');
  ListFormScan scan;
  bool readable = true;
  while (!scan.finished()) {
    DosResult<std::uint16_t> got =
        files.read(opened.value, reinterpret_cast<std::uint8_t*>(block.data()), kLookBytes);
    if (!got.ok()) readable = false;
    if (!got.ok() || got.value == 0) break;
    scan.add(std::string_view(block).substr(0, got.value));
  }
  files.close(opened.value);
  if (!readable) return std::nullopt;
  return scan.form();
}

// The list is read through the file layer as every pass reads it, so a
// missing or unreadable list fails here as it would in the first pass.
void refuseListTheRewriteWouldDamage() {
  openInput(text("ZKFILES.BBS"), kListChannel);
  ListFormScan scan(runtime().fileShortcuts);
  std::string block(kLookBytes, '\0');
  auto* room = reinterpret_cast<std::uint8_t*>(block.data());
  while (!scan.finished()) {
    std::size_t got = readData(kListChannel, room, kLookBytes);
    if (got == 0) break;
    scan.add(std::string_view(block).substr(0, got));
  }
  close(kListChannel);
  if (scan.form().damagedByRewrite()) raiseError(errors::kPathFileAccessError);
}

}  // namespace morval
