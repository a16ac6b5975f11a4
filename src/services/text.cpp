#include "services/text.h"

#include <algorithm>
#include <string>
#include <utility>

#include "services/error_trap.h"

namespace morval {

namespace {

constexpr int kPoolBytes = 59690;
constexpr int kMaxResults = 20;

detail::TextPool& pool = detail::textPool;

bool fits(int cost) { return pool.textBytes + pool.fileBytes + cost <= kPoolBytes; }

}  // namespace

void requireTextRoom(int length) {
  if (!fits(textCost(length))) raiseError(14);
}

void reserveFileBlock(int bytes) {
  if (!fits(bytes)) raiseError(7);
  pool.fileBytes += bytes;
}

void releaseFileBlock(int bytes) { pool.fileBytes -= bytes; }
int textBytesInUse() { return pool.textBytes + pool.fileBytes; }
int textPoolSize() { return kPoolBytes; }
void resetTextPool() { pool = detail::TextPool{}; }

// Room is taken before the text exists, so a failed request leaves every
// text as it was.
text::text(std::string_view first, std::string_view second, bool isResult) {
  auto length = static_cast<int>(first.size() + second.size());
  int cost = textCost(length);
  if (isResult && pool.liveResults >= kMaxResults) raiseError(16);
  if (!fits(cost)) raiseError(14);
  char* bytes = inline_;
  if (length > kInlineBytes) {
    heap_ = std::make_unique_for_overwrite<char[]>(static_cast<std::size_t>(length));
    bytes = heap_.get();
  }
  std::copy(first.begin(), first.end(), bytes);
  std::copy(second.begin(), second.end(), bytes + first.size());
  length_ = length;
  pool.textBytes += cost;
  cost_ = cost;
  if (isResult) ++pool.liveResults;
  isResult_ = isResult;
}

namespace {
std::string_view checkedLength(std::string_view bytes) {
  if (bytes.size() > text::kMaxLength) raiseError(5);
  return bytes;
}
}  // namespace

text::text(std::string_view bytes) : text(checkedLength(bytes), {}, false) {}

text::text(const text& other) : text(other.bytes(), {}, false) {}

// The copy is made first and the old contents released after it.
text& text::operator=(const text& other) {
  if (this != &other) {
    text copy(other);
    release();
    takeBytesOf(copy);
  }
  return *this;
}

void assignText(const text& source, text& target) { target = source; }

text concat(const text& a, const text& b) {
  if (a.length() + b.length() > text::kMaxLength) raiseError(5);
  return text::result(a.bytes(), b.bytes());
}

int textLength(const text& t) { return t.length(); }

int findText(const text& t, const text& pattern) {
  if (t.empty()) return 0;
  if (pattern.empty()) return 1;
  std::size_t at = t.bytes().find(pattern.bytes());
  return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
}

text leftText(const text& t, int n) {
  if (n < 0) raiseError(5);
  return text::result(t.bytes().substr(0, static_cast<std::size_t>(n)));
}

text midText(const text& t, int start, int count) {
  if (count < 0 || start < 1) raiseError(5);
  if (start > t.length()) return text::result({});
  return text::result(t.bytes().substr(start - 1, static_cast<std::size_t>(count)));
}

text spaces(int n) {
  if (n < 0) raiseError(5);
  return text::result(std::string(static_cast<std::size_t>(n), ' '));
}

text trimLeft(const text& t) {
  std::size_t first = t.bytes().find_first_not_of(' ');
  if (first == std::string_view::npos) return text::result({});
  return text::result(t.bytes().substr(first));
}

text trimRight(const text& t) {
  std::size_t last = t.bytes().find_last_not_of(' ');
  if (last == std::string_view::npos) return text::result({});
  return text::result(t.bytes().substr(0, last + 1));
}

}  // namespace morval
