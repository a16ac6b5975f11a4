#include "services/text.h"

#include <string>

#include "services/error_trap.h"

namespace morval {

namespace {
detail::TextPool& pool() { return *detail::activeTexts; }
}  // namespace

namespace detail {
void raiseIllegalFunctionCall() { raiseError(errors::kIllegalFunctionCall); }
void raiseOutOfTextStorage() { raiseError(errors::kOutOfStringSpace); }
void raiseTooManyResults() { raiseError(errors::kStringFormulaTooComplex); }
}  // namespace detail

void reserveFileBlock(int bytes) {
  if (!detail::fits(bytes)) raiseError(errors::kOutOfMemory);
  pool().fileBytes += bytes;
}

void releaseFileBlock(int bytes) { pool().fileBytes -= bytes; }
int textBytesInUse() { return pool().textBytes + pool().fileBytes; }
int textPoolSize() { return detail::kPoolBytes; }

namespace {
std::string_view checkedLength(std::string_view bytes) {
  if (bytes.size() > text::kMaxLength) raiseError(errors::kIllegalFunctionCall);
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

int textLength(const text& t) { return t.length(); }

int findText(const text& t, const text& pattern) {
  if (t.empty()) return 0;
  if (pattern.empty()) return 1;
  std::size_t at = t.bytes().find(pattern.bytes());
  return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
}

text spaces(int n) {
  if (n < 0) raiseError(errors::kIllegalFunctionCall);
  return text::result(std::string(static_cast<std::size_t>(n), ' '));
}

}  // namespace morval
