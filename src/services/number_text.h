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

// A value read for one of the three kinds.
struct NumberValue {
  std::int16_t int16 = 0;
  float single = 0;
  double dbl = 0;
};

DecimalDigits toDecimalDigits(double x, int maxDigits);
text formatSingle(float x);
text formatDouble(double x);
NumberScan scanNumber(const text& t);
// Raises 6 (overflow) or 13 (type mismatch); only the field of the
// requested kind is set.
NumberValue parseNumber(const text& t, NumberKind kind);

}  // namespace morval
