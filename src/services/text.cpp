#include "services/text.h"

#include <utility>

#include "services/error_trap.h"

namespace morval {

namespace {

constexpr int kPoolBytes = 59690;
constexpr int kMaxResults = 20;

struct TextPool {
  int textBytes = 0;   // taken by live texts
  int fileBytes = 0;   // taken by the blocks of open files
  int liveResults = 0;
};

TextPool pool;

bool fits(int cost) { return pool.textBytes + pool.fileBytes + cost <= kPoolBytes; }

}  // namespace

int textCost(int length) { return length == 0 ? 0 : ((length + 1) & ~1) + 2; }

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
void resetTextPool() { pool = TextPool{}; }

// Room is taken before anything is stored, so a failed request leaves
// every text as it was.
void text::take(std::string bytes, bool isResult) {
  int cost = textCost(static_cast<int>(bytes.size()));
  if (isResult && pool.liveResults >= kMaxResults) raiseError(16);
  if (!fits(cost)) raiseError(14);
  pool.textBytes += cost;
  if (isResult) ++pool.liveResults;
  bytes_ = std::move(bytes);
  isResult_ = isResult;
}

void text::release() {
  pool.textBytes -= textCost(length());
  if (isResult_) --pool.liveResults;
  bytes_.clear();
  isResult_ = false;
}

text::text(std::string_view bytes) {
  if (bytes.size() > kMaxLength) raiseError(5);
  take(std::string(bytes), false);
}

text::text(const text& other) { take(other.bytes_, false); }

text::text(text&& other) noexcept : bytes_(std::move(other.bytes_)), isResult_(other.isResult_) {
  other.bytes_.clear();
  other.isResult_ = false;
}

// The copy is made first and the old contents released after it.
text& text::operator=(const text& other) {
  if (this != &other) {
    text copy(other);
    release();
    bytes_ = std::move(copy.bytes_);
    copy.bytes_.clear();
  }
  return *this;
}

// A result stored into a variable keeps the room it already has.
text& text::operator=(text&& other) {
  if (this != &other) {
    release();
    bytes_ = std::move(other.bytes_);
    if (other.isResult_) --pool.liveResults;
    other.bytes_.clear();
    other.isResult_ = false;
  }
  return *this;
}

text::~text() { release(); }

text text::result(std::string bytes) {
  text t;
  t.take(std::move(bytes), true);
  return t;
}

void assignText(const text& source, text& target) { target = source; }

text concat(const text& a, const text& b) {
  if (a.length() + b.length() > text::kMaxLength) raiseError(5);
  std::string joined;
  joined.reserve(a.bytes().size() + b.bytes().size());
  joined.append(a.bytes());
  joined.append(b.bytes());
  return text::result(std::move(joined));
}

bool sameText(const text& a, const text& b) { return a.bytes() == b.bytes(); }

int textLength(const text& t) { return t.length(); }

int findText(const text& t, const text& pattern) {
  if (t.empty()) return 0;
  if (pattern.empty()) return 1;
  std::size_t at = t.bytes().find(pattern.bytes());
  return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
}

text leftText(const text& t, int n) {
  if (n < 0) raiseError(5);
  return text::result(std::string(t.bytes().substr(0, static_cast<std::size_t>(n))));
}

text midText(const text& t, int start, int count) {
  if (count < 0 || start < 1) raiseError(5);
  if (start > t.length()) return text::result({});
  return text::result(std::string(t.bytes().substr(start - 1, static_cast<std::size_t>(count))));
}

text spaces(int n) {
  if (n < 0) raiseError(5);
  return text::result(std::string(static_cast<std::size_t>(n), ' '));
}

text trimLeft(const text& t) {
  std::size_t first = t.bytes().find_first_not_of(' ');
  if (first == std::string_view::npos) return text::result({});
  return text::result(std::string(t.bytes().substr(first)));
}

text trimRight(const text& t) {
  std::size_t last = t.bytes().find_last_not_of(' ');
  if (last == std::string_view::npos) return text::result({});
  return text::result(std::string(t.bytes().substr(0, last + 1)));
}

}  // namespace morval
