// Numbers as display text, and numeric item texts as numbers.
//
// Decimal scaling runs in a small software extended format (a 64-bit
// significand, round to nearest, ties to even) instead of long double,
// whose width depends on the compiler and the processor: the digits shown
// and the values read must come out the same wherever the program is built.
#include "services/number_text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/error_trap.h"

namespace morval {
namespace {

// ---------------------------------------------------------------------------
// 64 x 64 -> 128-bit products

struct Wide {
  std::uint64_t hi = 0;
  std::uint64_t lo = 0;
};

Wide multiplyWide(std::uint64_t a, std::uint64_t b) {
#if defined(__SIZEOF_INT128__) && !defined(MORVAL_PORTABLE_WIDE_MUL)
  unsigned __int128 p = static_cast<unsigned __int128>(a) * b;
  return {static_cast<std::uint64_t>(p >> 64), static_cast<std::uint64_t>(p)};
#else
  // Four 32 x 32-bit partial products; the middle sum cannot overflow
  // because each partial is at most (2^32 - 1)^2.
  const std::uint64_t aLo = a & 0xFFFFFFFFu, aHi = a >> 32;
  const std::uint64_t bLo = b & 0xFFFFFFFFu, bHi = b >> 32;
  const std::uint64_t lolo = aLo * bLo, lohi = aLo * bHi;
  const std::uint64_t hilo = aHi * bLo, hihi = aHi * bHi;
  const std::uint64_t middle = (lolo >> 32) + (lohi & 0xFFFFFFFFu) + (hilo & 0xFFFFFFFFu);
  return {hihi + (lohi >> 32) + (hilo >> 32) + (middle >> 32),
          (middle << 32) | (lolo & 0xFFFFFFFFu)};
#endif
}

Wide addWide(Wide a, Wide b) {
  Wide sum{a.hi + b.hi, a.lo + b.lo};
  if (sum.lo < a.lo) ++sum.hi;
  return sum;
}

// ---------------------------------------------------------------------------
// Extended values: sig x 2^exp, with the top bit of sig set unless zero.

struct Extended {
  std::uint64_t sig = 0;
  int exp = 0;
};

constexpr Extended normalized(std::uint64_t sig, int exp) {
  if (sig == 0) return {};
  const int shift = std::countl_zero(sig);
  return {sig << shift, exp - shift};
}

// Rounds a significand to nearest, ties to even, from the bit below it and
// whether anything beneath that is set. A carry out of the top bit leaves
// 2^63 with the exponent one higher.
constexpr Extended roundedExtended(std::uint64_t sig, int exp, bool roundBit, bool sticky) {
  if (roundBit && (sticky || (sig & 1) != 0)) {
    ++sig;
    if (sig == 0) return {std::uint64_t{1} << 63, exp + 1};
  }
  return {sig, exp};
}

Extended multiply(Extended a, Extended b) {
  if (a.sig == 0 || b.sig == 0) return {};
  const Wide p = multiplyWide(a.sig, b.sig);
  const int exp = a.exp + b.exp;
  // Both factors are at least 2^63, so the product has 127 or 128 bits.
  if ((p.hi >> 63) != 0)
    return roundedExtended(p.hi, exp + 64, (p.lo >> 63) != 0, (p.lo << 1) != 0);
  return roundedExtended((p.hi << 1) | (p.lo >> 63), exp + 63, ((p.lo >> 62) & 1) != 0,
                         (p.lo << 2) != 0);
}

Extended fromDouble(double x) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
  const int biased = static_cast<int>((bits >> 52) & 0x7FF);
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  if (biased == 0) return normalized(fraction, -1074);
  return normalized(fraction | (std::uint64_t{1} << 52), biased - 1075);
}

struct RoundedDouble {
  double value = 0;
  bool overflow = false;
};

// Rounds to the nearest double, ties to even, keeping fewer bits where the
// value falls among the subnormals. Overflow means the magnitude reached
// 2^1024 - 2^970, the point from which rounding leaves the largest double.
RoundedDouble toDouble(Extended x, bool negative) {
  const std::uint64_t signBit = negative ? std::uint64_t{1} << 63 : 0;
  if (x.sig == 0) return {std::bit_cast<double>(signBit), false};
  int q = x.exp + 11;  // exponent of the units bit of a 53-bit significand
  if (q < -1074) q = -1074;
  const int shift = q - x.exp;  // at least 11
  std::uint64_t m = 0;
  if (shift <= 64) {
    const bool roundBit = ((shift == 64 ? x.sig >> 63 : x.sig >> (shift - 1)) & 1) != 0;
    const bool sticky = shift > 1 && (x.sig << (65 - shift)) != 0;
    m = shift == 64 ? 0 : x.sig >> shift;
    if (roundBit && (sticky || (m & 1) != 0)) ++m;
  }
  if (m >> 53 != 0) {
    m >>= 1;
    ++q;
  }
  if (m >> 52 != 0 && q + 1075 >= 0x7FF) return {0, true};
  std::uint64_t bits = m;
  if (m >> 52 != 0) {
    bits = (static_cast<std::uint64_t>(q + 1075) << 52) | (m & ((std::uint64_t{1} << 52) - 1));
  }
  return {std::bit_cast<double>(bits | signBit), false};
}

// ---------------------------------------------------------------------------
// Powers of ten
//
// Every power 10^n with |n| <= kPowerLimit is held correctly rounded to a
// 64-bit significand, worked out once from exact big integers: 10^n itself
// for n >= 0, and floor(2^kReciprocalBits / 10^-n) for n < 0. Up to 10^27
// the powers are exact. A scaling by 10^n is then one multiplication, so
// the scaled value lies within two roundings (2^-63, relative) of the exact
// product; that keeps the 16-digit generation and the reading of decimal
// texts exact except within a hair of their rounding boundaries.

constexpr int kPowerLimit = 400;
constexpr int kReciprocalBits = 1500;  // 10^400 < 2^1329, leaving 170 bits

// A non-negative big integer, 32 bits per limb, least significant first.
class BigNumber {
 public:
  // The limbs are pushed one by one: clang does not take a vector's
  // value-initialising constructor as a constant expression.
  constexpr explicit BigNumber(int powerOfTwo) {
    for (int i = 0; i < powerOfTwo / 32; ++i) limbs_.push_back(0);
    limbs_.push_back(std::uint32_t{1} << (powerOfTwo % 32));
  }

  constexpr void multiplyBy10() {
    std::uint64_t carry = 0;
    for (auto& limb : limbs_) {
      const std::uint64_t v = std::uint64_t{limb} * 10 + carry;
      limb = static_cast<std::uint32_t>(v);
      carry = v >> 32;
    }
    if (carry != 0) limbs_.push_back(static_cast<std::uint32_t>(carry));
  }

  // Floor division; the quotient keeps every bit it needs.
  constexpr void divideBy10() {
    std::uint64_t remainder = 0;
    for (auto it = limbs_.rbegin(); it != limbs_.rend(); ++it) {
      const std::uint64_t v = (remainder << 32) | *it;
      *it = static_cast<std::uint32_t>(v / 10);
      remainder = v % 10;
    }
    while (limbs_.size() > 1 && limbs_.back() == 0) limbs_.pop_back();
  }

  constexpr int bitLength() const {
    return static_cast<int>(limbs_.size() - 1) * 32 + std::bit_width(limbs_.back());
  }

  // The value rounded to 64 significant bits, as sig x 2^exp; inexact adds
  // an infinitely small remainder below the last bit (a quotient's).
  constexpr Extended rounded(bool inexact) const {
    const int length = bitLength();
    if (length <= 64) return normalized(bitsFrom(0), 0);
    const int low = length - 64;
    const bool sticky = inexact || anyBitBelow(low - 1);
    return roundedExtended(bitsFrom(low), low, bit(low - 1), sticky);
  }

 private:
  // Whole limbs at a time: the table of powers is worked out by the
  // compiler, which allows only so many steps.
  constexpr std::uint64_t limb(std::size_t k) const { return k < limbs_.size() ? limbs_[k] : 0; }

  constexpr bool bit(int i) const {
    return ((limb(static_cast<std::size_t>(i / 32)) >> (i % 32)) & 1) != 0;
  }

  // The 64 bits from bit `low` up.
  constexpr std::uint64_t bitsFrom(int low) const {
    const auto k = static_cast<std::size_t>(low / 32);
    const int shift = low % 32;
    const std::uint64_t below = limb(k) | (limb(k + 1) << 32);
    if (shift == 0) return below;
    return (below >> shift) | (limb(k + 2) << (64 - shift));
  }

  // Whether any bit below bit `end` is set.
  constexpr bool anyBitBelow(int end) const {
    const auto whole = static_cast<std::size_t>(end / 32);
    for (std::size_t k = 0; k < whole; ++k)
      if (limbs_[k] != 0) return true;
    const int rest = end % 32;
    return rest != 0 && (limb(whole) & ((std::uint32_t{1} << rest) - 1)) != 0;
  }

  std::vector<std::uint32_t> limbs_;
};

class PowerTable {
 public:
  constexpr PowerTable() {
    BigNumber power(0);
    BigNumber reciprocal(kReciprocalBits);
    entries_[kPowerLimit] = power.rounded(false);
    for (int n = 1; n <= kPowerLimit; ++n) {
      power.multiplyBy10();
      reciprocal.divideBy10();
      entries_[static_cast<std::size_t>(kPowerLimit + n)] = power.rounded(false);
      Extended r = reciprocal.rounded(true);  // 2^1500 / 10^n always leaves a remainder
      r.exp -= kReciprocalBits;
      entries_[static_cast<std::size_t>(kPowerLimit - n)] = r;
    }
  }

  constexpr Extended operator[](int n) const {
    return entries_[static_cast<std::size_t>(n + kPowerLimit)];
  }

 private:
  std::array<Extended, 2 * kPowerLimit + 1> entries_{};
};

// Worked out by the compiler, so that no run spends its start on it.
constexpr PowerTable kPowersOfTen;

Extended powerOfTen(int n) { return kPowersOfTen[n]; }

// floor(n x log10 2); exact for |n| <= 1300, which covers every double.
int floorLog10OfPowerOf2(int n) { return (n * 78913) >> 18; }

// ---------------------------------------------------------------------------
// Digits of a value

// Just under half a unit of the 16th digit: 922 x 2^-64 as a fraction of s.
constexpr std::uint64_t kBiasUnits = 922;
constexpr std::uint64_t kTenTo16 = 10'000'000'000'000'000;

struct SixteenDigits {
  std::uint64_t digits = 0;  // exactly 16 digits
  int k = 0;                 // the magnitude is digits x 10^(k - 16)
};

bool atLeastOne(Extended s) { return s.exp > -64; }

// s >= 1 - 922 x 2^-64: the biased 16 digits would reach 10^16.
bool atLeastOneLessBias(Extended s) { return s.exp == -64 && s.sig >= 0 - kBiasUnits; }

// D = floor((s + 922 x 2^-64) x 10^16), worked out exactly: with s =
// sig x 2^exp and -67 <= exp <= -64, both terms are integers once the
// sum is scaled by 2^-exp.
std::uint64_t biasedSixteenDigits(Extended s) {
  const int scale = -s.exp;
  const int biasShift = scale - 64;
  const std::uint64_t biasTimes10To16 = kBiasUnits * kTenTo16;
  const Wide bias{biasShift == 0 ? 0 : biasTimes10To16 >> (64 - biasShift),
                  biasTimes10To16 << biasShift};
  const Wide sum = addWide(multiplyWide(s.sig, kTenTo16), bias);
  return sum.hi >> (scale - 64);
}

// The 16 digits of a, from s = a x 10^-k in [0.1, 1). A first guess of k
// one too small shows as s >= 1 and is computed again rather than scaled.
SixteenDigits sixteenDigitsOf(Extended a) {
  // 10^(k-1) <= 2^(exp+63) <= a, and a < 10^(k+1), so k is this or one more.
  int k = floorLog10OfPowerOf2(a.exp + 63) + 1;
  Extended s = multiply(a, powerOfTen(-k));
  if (atLeastOne(s)) {
    ++k;
    s = multiply(a, powerOfTen(-k));
  } else if (atLeastOneLessBias(s)) {
    // The digits would round up to 10^16: take them from the next decade.
    ++k;
    s = multiply(s, powerOfTen(-1));
  }
  return {biasedSixteenDigits(s), k};
}

void dropTrailingZeros(DecimalDigits& d) {
  while (d.digits.size() > 1 && d.digits.back() == '0') {
    d.digits.pop_back();
    ++d.exponent;
  }
}

// Only the first removed digit decides; a carry through kept nines removes
// them, and nines all the way leave "1".
void roundToDigits(DecimalDigits& d, int maxDigits) {
  const auto keep = static_cast<std::size_t>(maxDigits);
  const bool roundUp = d.digits[keep] >= '5';
  d.exponent += static_cast<int>(d.digits.size() - keep);
  d.digits.resize(keep);
  if (roundUp) {
    while (!d.digits.empty() && d.digits.back() == '9') {
      d.digits.pop_back();
      ++d.exponent;
    }
    if (d.digits.empty()) {
      d.digits.push_back('1');
    } else {
      ++d.digits.back();
    }
  }
  dropTrailingZeros(d);
}

// ---------------------------------------------------------------------------
// Layout

// Every piece is appended to one string; joining temporaries with "+" trips
// a false -Wrestrict in GCC 12 at -O3.
void appendExponentForm(std::string& shown, const DecimalDigits& d, char letter) {
  shown += d.digits[0];
  if (d.digits.size() > 1) shown.append(1, '.').append(d.digits, 1);
  const int power = d.exponent + static_cast<int>(d.digits.size()) - 1;
  const int magnitude = power < 0 ? -power : power;
  shown += letter;
  shown += power < 0 ? '-' : '+';
  if (magnitude >= 100) shown += static_cast<char>('0' + magnitude / 100);
  shown += static_cast<char>('0' + magnitude / 10 % 10);
  shown += static_cast<char>('0' + magnitude % 10);
}

std::string layOut(const DecimalDigits& d, int maxDigits, char letter) {
  const int n = static_cast<int>(d.digits.size());
  const int e = d.exponent;
  const int before = e + n;  // digits before the decimal point
  std::string shown(1, d.negative ? '-' : ' ');
  if (e > maxDigits || -e > maxDigits || before > maxDigits) {
    appendExponentForm(shown, d, letter);
  } else if (before <= 0) {
    shown.append(1, '.').append(static_cast<std::size_t>(-before), '0').append(d.digits);
  } else if (before >= n) {
    shown.append(d.digits).append(static_cast<std::size_t>(before - n), '0');
  } else {
    const auto point = static_cast<std::size_t>(before);
    shown.append(d.digits, 0, point).append(1, '.').append(d.digits, point);
  }
  return shown;
}

// ---------------------------------------------------------------------------
// Reading

constexpr int kDecimalWindow = 255;
constexpr int kSignificantDigits = 18;
constexpr int kExponentCap = 100'000;  // far beyond any double, safe from overflow

bool isLeadingBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }
bool isInnerBlank(char c) { return isLeadingBlank(c) || c == '\r'; }
bool isDigit(int c) { return c >= '0' && c <= '9'; }
int upper(int c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }

// Walks a decimal number, passing over the blanks inside it. The number
// ends at the window's end as it would at the end of the text.
class DecimalCursor {
 public:
  DecimalCursor(std::string_view bytes, std::size_t start, std::size_t limit)
      : bytes_(bytes), pos_(start), limit_(limit) {}

  // The next character after any blanks, or -1 at the end.
  int peek() {
    while (pos_ < limit_ && isInnerBlank(bytes_[pos_])) ++pos_;
    return pos_ < limit_ ? upper(static_cast<unsigned char>(bytes_[pos_])) : -1;
  }
  void take() { ++pos_; }
  std::size_t position() const { return pos_; }

 private:
  std::string_view bytes_;
  std::size_t pos_;
  std::size_t limit_;
};

struct Mantissa {
  std::uint64_t significand = 0;  // first 18 significant digits
  int pointShift = 0;             // the mantissa is significand x 10^pointShift
  std::int64_t integerPart = 0;   // digits before the point, saturated
  bool anyDigit = false;
  bool hasPoint = false;
};

void addMantissaDigit(Mantissa& m, int& significantDigits, int digit) {
  m.anyDigit = true;
  if (!m.hasPoint && m.integerPart <= std::int64_t{1} << 40)
    m.integerPart = m.integerPart * 10 + digit;
  if (digit == 0 && significantDigits == 0) {
    if (m.hasPoint) --m.pointShift;  // a leading zero only moves the point
  } else if (significantDigits < kSignificantDigits) {
    m.significand = m.significand * 10 + static_cast<std::uint64_t>(digit);
    ++significantDigits;
    if (m.hasPoint) --m.pointShift;
  } else if (!m.hasPoint) {
    ++m.pointShift;  // truncated, but still counts towards the magnitude
  }
}

Mantissa readMantissa(DecimalCursor& cursor) {
  Mantissa m;
  int significantDigits = 0;
  for (int c = cursor.peek();; c = cursor.peek()) {
    if (isDigit(c)) {
      addMantissaDigit(m, significantDigits, c - '0');
    } else if (c == '.' && !m.hasPoint) {
      m.hasPoint = true;
    } else {
      return m;
    }
    cursor.take();
  }
}

// The exponent after "E" or "D"; the letter alone means 0.
int readExponent(DecimalCursor& cursor) {
  bool negative = false;
  if (const int c = cursor.peek(); c == '+' || c == '-') {
    negative = c == '-';
    cursor.take();
  }
  int value = 0;
  for (int c = cursor.peek(); isDigit(c); c = cursor.peek()) {
    if (value < kExponentCap) value = value * 10 + (c - '0');
    cursor.take();
  }
  return negative ? -value : value;
}

// significand x 10^power in extended precision, then rounded to a double.
RoundedDouble scaleToDouble(std::uint64_t significand, int power, bool negative) {
  if (power > kPowerLimit) return {0, true};
  if (power < -kPowerLimit) return toDouble({}, negative);  // below any subnormal
  const Extended exact = normalized(significand, 0);
  return toDouble(power == 0 ? exact : multiply(exact, powerOfTen(power)), negative);
}

struct Scanned {
  NumberScan scan;
  std::size_t textEnd = 0;  // 0-based end of the text as the number saw it
};

Scanned scanDecimal(std::string_view bytes, std::size_t start) {
  const std::size_t limit = std::min(bytes.size(), start + kDecimalWindow);
  DecimalCursor cursor(bytes, start, limit);
  bool negative = false;
  if (const int c = cursor.peek(); c == '+' || c == '-') {
    negative = c == '-';
    cursor.take();
  }
  const Mantissa m = readMantissa(cursor);
  int power = m.pointShift;
  bool hasExponent = false;
  if (const int c = cursor.peek(); c == 'E' || c == 'D') {
    cursor.take();
    hasExponent = true;
    power += readExponent(cursor);
  }
  cursor.peek();  // blanks after the number belong to it

  Scanned result;
  result.textEnd = limit;
  NumberScan& scan = result.scan;
  scan.end = static_cast<int>(cursor.position()) + 1;
  if (m.significand != 0) {
    const RoundedDouble v = scaleToDouble(m.significand, power, negative);
    scan.value = v.value;
    scan.overflow = v.overflow;
  }
  const std::int64_t integer = negative ? -m.integerPart : m.integerPart;
  if (m.anyDigit && !m.hasPoint && !hasExponent && integer >= INT32_MIN && integer <= INT32_MAX) {
    scan.intValue = static_cast<std::int32_t>(integer);
    scan.isInt32 = true;
    scan.isInt16 = integer >= INT16_MIN && integer <= INT16_MAX;
  }
  return result;
}

int radixDigit(int c, int base) {
  const int u = upper(c);
  int d = 99;
  if (isDigit(u)) d = u - '0';
  if (u >= 'A' && u <= 'F') d = u - 'A' + 10;
  return d < base ? d : -1;
}

// "&H" hexadecimal, "&O" or a bare "&" octal. Digits beyond 32 bits are
// shifted out of the top; such a number is no 32-bit integer.
Scanned scanRadix(std::string_view bytes, std::size_t pos) {
  ++pos;  // the "&"
  int base = 8;
  if (pos < bytes.size() && (upper(bytes[pos]) == 'H' || upper(bytes[pos]) == 'O')) {
    base = upper(bytes[pos]) == 'H' ? 16 : 8;
    ++pos;
  }
  bool negated = false;
  if (pos < bytes.size() && (bytes[pos] == '+' || bytes[pos] == '-')) {
    negated = bytes[pos] == '-';
    ++pos;
  }
  std::uint64_t magnitude = 0;  // kept below 2^36 plus the beyond flag
  bool beyond32 = false, anyDigit = false;
  for (; pos < bytes.size(); ++pos) {
    const int d = radixDigit(static_cast<unsigned char>(bytes[pos]), base);
    if (d < 0) break;
    anyDigit = true;
    magnitude = magnitude * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
    if (magnitude > 0xFFFFFFFFu) beyond32 = true;
    magnitude &= 0xFFFFFFFFu;
  }

  Scanned result;
  result.textEnd = bytes.size();
  NumberScan& scan = result.scan;
  scan.end = static_cast<int>(pos) + 1;
  if (!anyDigit) return result;
  const bool markedLong = pos < bytes.size() && bytes[pos] == '&';
  const auto low32 = static_cast<std::uint32_t>(negated ? 0 - magnitude : magnitude);
  if (!negated && !beyond32 && magnitude < 65536 && !markedLong) {
    scan.intValue = static_cast<std::int16_t>(static_cast<std::uint16_t>(magnitude));
    scan.isInt16 = scan.isInt32 = true;
  } else {
    scan.intValue = static_cast<std::int32_t>(low32);
    const std::int64_t withSign =
        negated ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
    scan.isInt32 = !beyond32 && withSign >= INT32_MIN && withSign <= INT32_MAX;
    scan.isInt16 = scan.isInt32 && scan.intValue >= INT16_MIN && scan.intValue <= INT16_MAX;
  }
  scan.value = scan.intValue;
  return result;
}

Scanned scanText(std::string_view bytes) {
  std::size_t start = 0;
  while (start < bytes.size() && isLeadingBlank(bytes[start])) ++start;
  if (start < bytes.size() && bytes[start] == '&') return scanRadix(bytes, start);
  return scanDecimal(bytes, start);
}

// To the nearest integer, ties to even; exact for every double.
double roundHalfEven(double v) {
  const double below = std::floor(v);
  const double fraction = v - below;
  if (fraction > 0.5) return below + 1;
  if (fraction < 0.5) return below;
  return std::fmod(below, 2.0) == 0 ? below : below + 1;
}

std::int16_t toInt16(const NumberScan& scan) {
  if (scan.overflow) raiseError(errors::kOverflow);
  if (scan.isInt16) return static_cast<std::int16_t>(scan.intValue);
  const double r = roundHalfEven(scan.value);
  if (r < INT16_MIN || r > INT16_MAX) raiseError(errors::kOverflow);
  return static_cast<std::int16_t>(r);
}

float toSingle(const NumberScan& scan) {
  // 2^128 - 2^103: halfway between the largest single and 2^128.
  constexpr double kSingleOverflow = 0x1.ffffffp127;
  if (scan.overflow || std::fabs(scan.value) >= kSingleOverflow) raiseError(errors::kOverflow);
  return static_cast<float>(scan.value);
}

}  // namespace

DecimalDigits toDecimalDigits(double x, int maxDigits) {
  DecimalDigits d;
  if (x == 0) return d;
  d.negative = x < 0;
  const SixteenDigits sixteen = sixteenDigitsOf(fromDouble(std::fabs(x)));
  d.digits = std::to_string(sixteen.digits);
  d.exponent = sixteen.k - 16;
  dropTrailingZeros(d);
  if (static_cast<int>(d.digits.size()) > maxDigits) roundToDigits(d, maxDigits);
  return d;
}

text formatSingle(float x) { return text::result(layOut(toDecimalDigits(x, 7), 7, 'E')); }

text formatDouble(double x) { return text::result(layOut(toDecimalDigits(x, 16), 16, 'D')); }

NumberScan scanNumber(const text& t) { return scanText(t.bytes()).scan; }

namespace {
// The size items of a list are a few plain digits: an integer below 10^15,
// which every kind of scan gives exactly. An empty item is 0.
std::optional<double> plainInteger(std::string_view bytes) {
  if (bytes.size() > 15) return std::nullopt;
  std::int64_t value = 0;
  for (char c : bytes) {
    if (!isDigit(c)) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return static_cast<double>(value);
}
}  // namespace

NumberValue parseNumber(const text& t, NumberKind kind) {
  const std::string_view bytes = t.bytes();
  if (kind == NumberKind::Double) {
    if (std::optional<double> integer = plainInteger(bytes)) {
      NumberValue result;
      result.dbl = *integer;
      return result;
    }
  }
  const Scanned scanned = scanText(bytes);
  const NumberScan& scan = scanned.scan;
  const auto at = static_cast<std::size_t>(scan.end - 1);
  if (at < scanned.textEnd) {
    if (bytes[at] == '%' && !scan.isInt16) raiseError(errors::kTypeMismatch);
    if (bytes[at] == '&' && !scan.isInt32) raiseError(errors::kTypeMismatch);
  }
  NumberValue result;
  switch (kind) {
    case NumberKind::Int16:
      result.int16 = toInt16(scan);
      break;
    case NumberKind::Single:
      result.single = toSingle(scan);
      break;
    case NumberKind::Double:
      if (scan.overflow) raiseError(errors::kOverflow);
      result.dbl = scan.value;
      break;
  }
  return result;
}

}  // namespace morval
