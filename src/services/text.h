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

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace morval {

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
  static text result(std::string bytes);

  std::string_view bytes() const { return bytes_; }
  int length() const { return static_cast<int>(bytes_.size()); }
  bool empty() const { return bytes_.empty(); }
  unsigned char at(int position) const { return static_cast<unsigned char>(bytes_[position - 1]); }

 private:
  friend struct TextReuse;
  text(std::string&& bytes, bool isResult);
  void release();

  std::string bytes_;
  int cost_ = 0;  // what it holds of the budget, kept even when its bytes were taken over
  bool isResult_ = false;
};

// What a text of n bytes takes from the budget.
int textCost(int length);
// Raises 14 unless a text of the given length would fit now.
void requireTextRoom(int length);
// The file layer keeps each open file's record and buffer in the budget.
void reserveFileBlock(int bytes);
void releaseFileBlock(int bytes);
// Bytes of the budget in use, and its size (for tests and diagnostics).
int textBytesInUse();
int textPoolSize();
// Drops every account (a new run begins; every text of the old one is gone).
void resetTextPool();

void assignText(const text& source, text& target);
text concat(const text& a, const text& b);
bool sameText(const text& a, const text& b);
int textLength(const text& t);
int findText(const text& t, const text& pattern);
text leftText(const text& t, int n);
text midText(const text& t, int start, int count);
text spaces(int n);
text trimLeft(const text& t);
text trimRight(const text& t);

// The same operations on an intermediate result: the result is made in the
// operand's own bytes instead of a copy of them. The operand keeps its room
// in the budget until it goes, so what fits and what raises is unchanged.
text concat(text&& a, const text& b);
text concat(const text& a, text&& b);
text concat(text&& a, text&& b);
text leftText(text&& t, int n);
text midText(text&& t, int start, int count);
text trimLeft(text&& t);
text trimRight(text&& t);

inline text operator+(const text& a, const text& b) { return concat(a, b); }
inline text operator+(text&& a, const text& b) { return concat(std::move(a), b); }
inline text operator+(const text& a, text&& b) { return concat(a, std::move(b)); }
inline text operator+(text&& a, text&& b) { return concat(std::move(a), std::move(b)); }
inline bool operator==(const text& a, const text& b) { return sameText(a, b); }

}  // namespace morval
