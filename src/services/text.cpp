#include "services/text.h"

#include <algorithm>
#include <utility>

#include "services/error_trap.h"

namespace morval {

namespace {

constexpr int kPoolBytes = 59690;
constexpr int kMaxResults = 20;

struct TextPool {
  int textBytes = 0;  // taken by live texts
  int fileBytes = 0;  // taken by the blocks of open files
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

// Room is taken before the text exists, so a failed request leaves every
// text as it was (the bytes go with the text that was never made).
text::text(std::string&& bytes, bool isResult) : bytes_(std::move(bytes)) {
  int cost = textCost(length());
  if (isResult && pool.liveResults >= kMaxResults) raiseError(16);
  if (!fits(cost)) raiseError(14);
  pool.textBytes += cost;
  if (isResult) ++pool.liveResults;
  cost_ = cost;
  isResult_ = isResult;
}

void text::release() {
  pool.textBytes -= cost_;
  if (isResult_) --pool.liveResults;
  bytes_.clear();
  cost_ = 0;
  isResult_ = false;
}

namespace {
std::string checkedLength(std::string_view bytes) {
  if (bytes.size() > text::kMaxLength) raiseError(5);
  return std::string(bytes);
}
}  // namespace

text::text(std::string_view bytes) : text(checkedLength(bytes), false) {}

text::text(const text& other) : text(std::string(other.bytes_), false) {}

text::text(text&& other) noexcept
    : bytes_(std::move(other.bytes_)), cost_(other.cost_), isResult_(other.isResult_) {
  other.bytes_.clear();
  other.cost_ = 0;
  other.isResult_ = false;
}

// The copy is made first and the old contents released after it.
text& text::operator=(const text& other) {
  if (this != &other) {
    text copy(other);
    release();
    bytes_ = std::move(copy.bytes_);
    cost_ = copy.cost_;
    copy.bytes_.clear();
    copy.cost_ = 0;
  }
  return *this;
}

// A result stored into a variable keeps the room it already has.
text& text::operator=(text&& other) {
  if (this != &other) {
    release();
    bytes_ = std::move(other.bytes_);
    cost_ = other.cost_;
    if (other.isResult_) --pool.liveResults;
    other.bytes_.clear();
    other.cost_ = 0;
    other.isResult_ = false;
  }
  return *this;
}

// The bytes go with the string; only the budget needs telling.
text::~text() {
  pool.textBytes -= cost_;
  if (isResult_) --pool.liveResults;
}

text text::result(std::string bytes) { return text(std::move(bytes), true); }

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

// --- Operations on intermediate results ------------------------------------

// Hands an operation the bytes of an intermediate result to make its own
// result in. The result is accounted for as if it were a fresh copy, while
// the operand, now without bytes, keeps its room until it is destroyed.
struct TextReuse {
  static bool reusable(const text& t) { return t.isResult_; }
  static std::string bytesOf(text& t) { return std::move(t.bytes_); }
};

text concat(text&& a, const text& b) {
  if (!TextReuse::reusable(a) || &a == &b) return concat(std::as_const(a), b);
  if (a.length() + b.length() > text::kMaxLength) raiseError(5);
  std::string joined = TextReuse::bytesOf(a);
  joined.append(b.bytes());
  return text::result(std::move(joined));
}

text concat(const text& a, text&& b) {
  if (!TextReuse::reusable(b) || &a == &b) return concat(a, std::as_const(b));
  if (a.length() + b.length() > text::kMaxLength) raiseError(5);
  std::string joined = TextReuse::bytesOf(b);
  joined.insert(0, a.bytes());
  return text::result(std::move(joined));
}

text concat(text&& a, text&& b) {
  if (TextReuse::reusable(a)) return concat(std::move(a), std::as_const(b));
  return concat(std::as_const(a), std::move(b));
}

text leftText(text&& t, int n) {
  if (!TextReuse::reusable(t)) return leftText(std::as_const(t), n);
  if (n < 0) raiseError(5);
  std::string bytes = TextReuse::bytesOf(t);
  if (bytes.size() > static_cast<std::size_t>(n)) bytes.resize(static_cast<std::size_t>(n));
  return text::result(std::move(bytes));
}

text midText(text&& t, int start, int count) {
  if (!TextReuse::reusable(t)) return midText(std::as_const(t), start, count);
  if (count < 0 || start < 1) raiseError(5);
  if (start > t.length()) return text::result({});
  std::string bytes = TextReuse::bytesOf(t);
  bytes.erase(0, static_cast<std::size_t>(start - 1));
  if (bytes.size() > static_cast<std::size_t>(count)) bytes.resize(static_cast<std::size_t>(count));
  return text::result(std::move(bytes));
}

text trimLeft(text&& t) {
  if (!TextReuse::reusable(t)) return trimLeft(std::as_const(t));
  std::string bytes = TextReuse::bytesOf(t);
  bytes.erase(0, std::min(bytes.find_first_not_of(' '), bytes.size()));
  return text::result(std::move(bytes));
}

text trimRight(text&& t) {
  if (!TextReuse::reusable(t)) return trimRight(std::as_const(t));
  std::string bytes = TextReuse::bytesOf(t);
  std::size_t last = bytes.find_last_not_of(' ');
  bytes.resize(last == std::string::npos ? 0 : last + 1);
  return text::result(std::move(bytes));
}

}  // namespace morval
