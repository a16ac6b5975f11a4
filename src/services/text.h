// The one string type: 0 to 32767 bytes of code page 437, any byte value,
// positions 1-based, value semantics.
//
// All texts alive at once share one storage budget of 59,690 bytes, less
// the blocks that open files hold. A non-empty text of n bytes costs n
// rounded up to even, plus 2; a request that does not fit raises 14. At
// most 20 results of operations may be alive before they are stored into
// a variable; a 21st raises 16. A result becomes a variable's when it is
// assigned (operator=, assignText) or copied; one that initialises a
// variable directly (text t = concat(a, b)) stays a result while it lives.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace morval {

namespace detail {
// The accounts of the storage budget. They are here rather than hidden in
// text.cpp so that moving and dropping a text, which the passes do some
// twenty times per list line, are a few instructions in place.
struct TextPool {
  int textBytes = 0;  // taken by live texts
  int fileBytes = 0;  // taken by the blocks of open files
  int liveResults = 0;
};
// The accounts of the runtime in use (services/runtime.h), which points
// this at its own when it comes into use.
inline TextPool* activeTexts = nullptr;
inline constexpr int kPoolBytes = 59690;
inline constexpr int kMaxResults = 20;

inline bool fits(int cost) {
  return activeTexts->textBytes + activeTexts->fileBytes + cost <= kPoolBytes;
}

// The raising is kept out of line, so that the operations made inline stay
// small.
[[noreturn]] void raiseIllegalFunctionCall();  // 5
[[noreturn]] void raiseOutOfTextStorage();     // 14
[[noreturn]] void raiseTooManyResults();       // 16

// Copies the short pieces of a list line with a few fixed-size moves, which
// cost less than a call to memcpy. The two pieces never overlap.
inline void copyBytes(char* to, const char* from, std::size_t n) {
  if (n >= 16) {
    for (std::size_t done = 0; done + 16 < n; done += 16) std::memcpy(to + done, from + done, 16);
    std::memcpy(to + n - 16, from + n - 16, 16);
  } else if (n >= 8) {
    std::memcpy(to, from, 8);
    std::memcpy(to + n - 8, from + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(to, from, 4);
    std::memcpy(to + n - 4, from + n - 4, 4);
  } else if (n > 0) {
    to[0] = from[0];
    to[n / 2] = from[n / 2];
    to[n - 1] = from[n - 1];
  }
}
}  // namespace detail

class text {
 public:
  static constexpr int kMaxLength = 32767;

  text() = default;
  // A constant or other outside bytes: stored as a variable.
  text(std::string_view bytes);  // NOLINT: a literal is a text
  text(const char* bytes) : text(std::string_view(bytes)) {}
  text(const text& other);
  text(text&& other) noexcept;
  text& operator=(const text& other);
  text& operator=(text&& other);
  ~text();

  // Made by an operation: counts as an intermediate result until stored.
  static text result(std::string_view bytes);
  // The same, made of two pieces one after the other (a join).
  static text result(std::string_view first, std::string_view second);

  std::string_view bytes() const { return {data(), static_cast<std::size_t>(length_)}; }
  int length() const { return length_; }
  bool empty() const { return length_ == 0; }
  unsigned char at(int position) const { return static_cast<unsigned char>(data()[position - 1]); }

 private:
  // A file list's lines (at most about 100 bytes) and the pieces cut from
  // them fit inside the text itself, so the texts made for each line take
  // no heap allocation. Longer texts keep their bytes on the heap. Where
  // the bytes live has nothing to do with the storage budget.
  static constexpr int kInlineBytes = 112;

  text(std::string_view first, std::string_view second, bool isResult);
  const char* data() const { return heap_ ? heap_.get() : inline_; }
  void takeBytesOf(text& other) noexcept;
  void release();

  std::unique_ptr<char[]> heap_;  // null while the bytes are inline
  int length_ = 0;
  int cost_ = 0;  // what it holds of the budget
  bool isResult_ = false;
  char inline_[kInlineBytes];
};

// What a text of n bytes takes from the budget.
constexpr int textCost(int length) { return length == 0 ? 0 : ((length + 1) & ~1) + 2; }

// Room is taken before the text exists, so a failed request leaves every
// text as it was.
inline text::text(std::string_view first, std::string_view second, bool isResult) {
  auto length = static_cast<int>(first.size() + second.size());
  int cost = textCost(length);
  if (isResult && detail::activeTexts->liveResults >= detail::kMaxResults) {
    detail::raiseTooManyResults();
  }
  if (!detail::fits(cost)) detail::raiseOutOfTextStorage();
  char* bytes = inline_;
  if (length > kInlineBytes) {
    heap_ = std::make_unique_for_overwrite<char[]>(static_cast<std::size_t>(length));
    bytes = heap_.get();
    // An empty piece may have no bytes at all, which memcpy must not see.
    if (!first.empty()) std::memcpy(bytes, first.data(), first.size());
    if (!second.empty()) std::memcpy(bytes + first.size(), second.data(), second.size());
  } else {
    detail::copyBytes(bytes, first.data(), first.size());
    detail::copyBytes(bytes + first.size(), second.data(), second.size());
  }
  length_ = length;
  detail::activeTexts->textBytes += cost;
  cost_ = cost;
  if (isResult) ++detail::activeTexts->liveResults;
  isResult_ = isResult;
}

// The other text is left empty, holding nothing of the budget.
inline void text::takeBytesOf(text& other) noexcept {
  heap_ = std::move(other.heap_);
  // The whole inline buffer, in use or not: a copy of fixed size is a few
  // moves in place, where one of the length in use is a call.
  if (!heap_) std::memcpy(inline_, other.inline_, sizeof inline_);
  length_ = other.length_;
  cost_ = other.cost_;
  other.length_ = 0;
  other.cost_ = 0;
}

inline text::text(text&& other) noexcept : isResult_(other.isResult_) {
  takeBytesOf(other);
  other.isResult_ = false;
}

inline void text::release() {
  detail::activeTexts->textBytes -= cost_;
  if (isResult_) --detail::activeTexts->liveResults;
  heap_.reset();
  length_ = 0;
  cost_ = 0;
  isResult_ = false;
}

// A result stored into a variable keeps the room it already has.
inline text& text::operator=(text&& other) {
  if (this != &other) {
    release();
    takeBytesOf(other);
    if (other.isResult_) --detail::activeTexts->liveResults;
    other.isResult_ = false;
  }
  return *this;
}

// The bytes go with the text; only the budget needs telling.
inline text::~text() {
  detail::activeTexts->textBytes -= cost_;
  if (isResult_) --detail::activeTexts->liveResults;
}

inline text text::result(std::string_view bytes) { return text(bytes, {}, true); }

inline text text::result(std::string_view first, std::string_view second) {
  return text(first, second, true);
}

// Whether a text of the given length would fit now.
inline bool hasTextRoom(int length) { return detail::fits(textCost(length)); }
// Raises 14 unless a text of the given length would fit now.
inline void requireTextRoom(int length) {
  if (!hasTextRoom(length)) detail::raiseOutOfTextStorage();
}
// Whether `texts` texts of at most `bytes` bytes in all could be made now,
// all of them results, without raising 14 or 16. A step whose pieces stay
// within that cannot fail, so it may cut them from the bytes in place and
// make only the texts it keeps.
inline bool roomForPieces(int bytes, int texts) {
  return detail::activeTexts->liveResults + texts <= detail::kMaxResults &&
         detail::fits(bytes + 3 * texts);  // each rounded up to even, plus 2
}
// The file layer keeps each open file's record and buffer in the budget.
void reserveFileBlock(int bytes);
void releaseFileBlock(int bytes);
// Bytes of the budget in use, and its size (for tests and diagnostics).
int textBytesInUse();
int textPoolSize();

void assignText(const text& source, text& target);
inline bool sameText(const text& a, const text& b) { return a.bytes() == b.bytes(); }
int textLength(const text& t);
int findText(const text& t, const text& pattern);
text spaces(int n);

// The operations the passes make for every list line are inline.
inline text concat(const text& a, const text& b) {
  if (a.length() + b.length() > text::kMaxLength) detail::raiseIllegalFunctionCall();
  return text::result(a.bytes(), b.bytes());
}

inline text leftText(const text& t, int n) {
  if (n < 0) detail::raiseIllegalFunctionCall();
  return text::result({t.bytes().data(), static_cast<std::size_t>(std::min(n, t.length()))});
}

inline text midText(const text& t, int start, int count) {
  if (count < 0 || start < 1) detail::raiseIllegalFunctionCall();
  if (start > t.length()) return text::result({});
  int taken = std::min(count, t.length() - start + 1);
  return text::result({t.bytes().data() + start - 1, static_cast<std::size_t>(taken)});
}

inline text trimLeft(const text& t) {
  const char* first = t.bytes().data();
  const char* end = first + t.length();
  while (first != end && *first == ' ') ++first;
  return text::result({first, static_cast<std::size_t>(end - first)});
}

inline text trimRight(const text& t) {
  const char* first = t.bytes().data();
  const char* end = first + t.length();
  while (end != first && end[-1] == ' ') --end;
  return text::result({first, static_cast<std::size_t>(end - first)});
}
// Blanks removed at both ends: trimLeft(trimRight(t)), in that order.
inline text trimBoth(const text& t) { return trimLeft(trimRight(t)); }

inline text operator+(const text& a, const text& b) { return concat(a, b); }
inline bool operator==(const text& a, const text& b) { return sameText(a, b); }

}  // namespace morval
