// Numbers as display text and numeric item texts as numbers.
#pragma once

#include <cstdint>
#include <string>

#include "services/text.h"

namespace morval {

struct DecimalDigits {
  bool negative = false;
  std::string digits = "0";  // 1 to 16 digits, no trailing zeros (zero is "0")
  int exponent = 0;          // magnitude = digits * 10^exponent
};

enum class NumberKind { Int16, Single, Double };

struct NumberScan {
  double value = 0;
  std::int32_t intValue = 0;
  bool isInt16 = false;
  bool isInt32 = false;
  bool overflow = false;
  int end = 1;  // 1-based position of the first character after the number
};

// A value read for one of the three kinds; only the requested field is set.
struct NumberValue {
  std::int16_t int16 = 0;
  float single = 0;
  double dbl = 0;
};

// 16 significant digits, then, for maxDigits 7 (a single), 7 digits.
DecimalDigits toDecimalDigits(double x, int maxDigits);
// Display texts: a blank or "-", then the digits; exponents as "E" / "D".
text formatSingle(float x);
text formatDouble(double x);
// The number at the start of the text; never fails, non-numbers read as 0.
NumberScan scanNumber(const text& t);
// The numeric item text as the kind; a "%", "&", "#" or "!" right after
// the number is its type character. Raises 13 (type mismatch) before 6
// (overflow); nothing after the number and its type character is read.
NumberValue parseNumber(const text& t, NumberKind kind);

}  // namespace morval
