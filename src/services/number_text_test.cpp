#include "services/number_text.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <limits>
#include <random>
#include <string>
#include <string_view>

#include "services/error_trap.h"
#include "support/fake_runtime.h"
#include "support/raised_error.h"

namespace morval {
namespace {

// Joins pieces of a text; a literal "+" std::string trips a false
// -Wrestrict in GCC 12 at -O3.
std::string join(std::initializer_list<std::string_view> pieces) {
  std::string joined;
  for (std::string_view piece : pieces) joined.append(piece);
  return joined;
}

std::string shownSingle(float x) { return std::string(formatSingle(x).bytes()); }
std::string shownDouble(double x) { return std::string(formatDouble(x).bytes()); }

class NumberTextTest : public ::testing::Test, public FakeRuntime {};

// ---------------------------------------------------------------------------
// Display text

struct DisplayCase {
  double value;
  const char* single;  // nullptr: beyond the range of a single
  const char* dbl;
};

TEST_F(NumberTextTest, DisplayTexts) {
  const DisplayCase cases[] = {
      {0, " 0", " 0"},
      {42, " 42", " 42"},
      {-1, "-1", "-1"},
      {999999, " 999999", " 999999"},
      {9999999, " 9999999", " 9999999"},
      {10000000, " 1E+07", " 10000000"},
      {12345678, " 1.234568E+07", " 12345678"},
      {16777216, " 1.677722E+07", " 16777216"},
      {1234567890, " 1.234568E+09", " 1234567890"},
      {1E+15, " 1E+15", " 1000000000000000"},
      {1E+16, " 1E+16", " 1D+16"},
      {1E+17, " 1E+17", " 1D+17"},
      {123456789012345678.0, " 1.234568E+17", " 1.234567890123457D+17"},
      {1E+100, nullptr, " 1D+100"},
      {0.5, " .5", " .5"},
      {-0.5, "-.5", "-.5"},
      {0.1, " .1", " .1"},
      {2.0 / 3.0, " .6666667", " .6666666666666666"},
      {123.45, " 123.45", " 123.45"},
      {0.001, " .001", " .001"},
      {1E-7, " .0000001", " .0000001"},
      {1.5E-7, " 1.5E-07", " .00000015"},
      {0.001234567, " 1.234567E-03", " .001234567"},
      {1E-16, " 1E-16", " .0000000000000001"},
      {1E-17, " 1E-17", " 1D-17"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dbl);
    if (c.single != nullptr) {
      EXPECT_EQ(shownSingle(static_cast<float>(c.value)), c.single);
    }
    EXPECT_EQ(shownDouble(c.value), c.dbl);
  }
}

TEST_F(NumberTextTest, DisplayEdges) {
  EXPECT_EQ(shownSingle(-0.0f), " 0");
  EXPECT_EQ(shownDouble(-0.0), " 0");
  // Carries through every kept digit.
  EXPECT_EQ(shownSingle(9999999.5f), " 1E+07");
  EXPECT_EQ(shownSingle(99999995.0f), " 9.999999E+07");  // the single is 99999992
  EXPECT_EQ(shownSingle(1.0000001f), " 1");
  EXPECT_EQ(shownDouble(9999999999999999.0), " 1D+16");
  // Three exponent digits from 100 on, two below.
  EXPECT_EQ(shownDouble(1E-100), " 1D-100");
  EXPECT_EQ(shownDouble(-1.5E+99), "-1.5D+99");
  EXPECT_EQ(shownSingle(-3.4028235E+38f), "-3.402823E+38");
  EXPECT_EQ(shownDouble(std::numeric_limits<double>::max()), " 1.797693134862316D+308");
  EXPECT_EQ(shownDouble(-std::numeric_limits<double>::denorm_min()), "-4.940656458412465D-324");
  EXPECT_EQ(shownSingle(std::numeric_limits<float>::denorm_min()), " 1.401298E-45");
  // The longest texts.
  EXPECT_EQ(shownSingle(-1.2345678E-20f).size(), 13u);
  EXPECT_EQ(shownDouble(-1.2345678901234567E-200).size(), 23u);
}

TEST_F(NumberTextTest, SixteenDigitRoundingHalvesGoDown) {
  // 1234567890123456.5 is exact; the bias rounds an exact half down.
  EXPECT_EQ(shownDouble(1234567890123456.5), " 1234567890123456");
  // 1.2345678900807735|0011...: above the half, but within the 0.0002 of a
  // unit that the bias leaves short, so it still rounds down...
  EXPECT_EQ(shownDouble(0x1.3c0ca42896b17p+0), " 1.234567890080773");
  // ...while 1.2345678900803565|0034... is beyond it and rounds up.
  EXPECT_EQ(shownDouble(0x1.3c0ca428963c1p+0), " 1.234567890080357");
}

TEST_F(NumberTextTest, SevenDigitRoundingLooksAtTheFirstRemovedDigitOnly) {
  // Exact halves round up, whatever the parity of the kept digit.
  EXPECT_EQ(shownSingle(1234567.5f), " 1234568");
  EXPECT_EQ(shownSingle(1234568.5f), " 1234569");
  // 0.3 as a single is .300000011920928955...: "3000000119..." keeps "3".
  EXPECT_EQ(shownSingle(0.3f), " .3");
}

TEST_F(NumberTextTest, DecimalDigitsOfAValue) {
  DecimalDigits d = toDecimalDigits(-123.45, 16);
  EXPECT_TRUE(d.negative);
  EXPECT_EQ(d.digits, "12345");
  EXPECT_EQ(d.exponent, -2);
  d = toDecimalDigits(-0.0, 16);
  EXPECT_FALSE(d.negative);
  EXPECT_EQ(d.digits, "0");
  EXPECT_EQ(d.exponent, 0);
  d = toDecimalDigits(1E+300, 7);
  EXPECT_EQ(d.digits, "1");
  EXPECT_EQ(d.exponent, 300);
  d = toDecimalDigits(static_cast<float>(2.0 / 3.0), 7);
  EXPECT_EQ(d.digits, "6666667");
  EXPECT_EQ(d.exponent, -7);
}

// ---------------------------------------------------------------------------
// Reading

// What a reading gives for one kind: a value, or the error it raises.
struct Outcome {
  double value;
  int error;
};
constexpr Outcome error(int n) { return {0, n}; }
constexpr Outcome is(double v) { return {v, 0}; }

struct ReadingCase {
  std::string item;
  Outcome int16, single, dbl;
};

Outcome readAs(const std::string& item, NumberKind kind) {
  NumberValue v;
  const int e = errorOf([&] { v = parseNumber(text(item), kind); });
  if (e != 0) return error(e);
  if (kind == NumberKind::Int16) return is(v.int16);
  if (kind == NumberKind::Single) return is(v.single);
  return is(v.dbl);
}

void expectReadings(const ReadingCase& c) {
  SCOPED_TRACE(join({"item \"", c.item, "\""}));
  const std::pair<NumberKind, Outcome> expected[] = {
      {NumberKind::Int16, c.int16}, {NumberKind::Single, c.single}, {NumberKind::Double, c.dbl}};
  for (const auto& [kind, want] : expected) {
    SCOPED_TRACE(static_cast<int>(kind));
    const Outcome got = readAs(c.item, kind);
    EXPECT_EQ(got.error, want.error);
    if (want.error == 0) {
      // Singles come back widened; compare at the kind's own precision.
      const double wanted =
          kind == NumberKind::Single ? static_cast<float>(want.value) : want.value;
      EXPECT_EQ(got.value, wanted);
    }
  }
}

TEST_F(NumberTextTest, ReadingsByKind) {
  const ReadingCase cases[] = {
      {"80", is(80), is(80), is(80)},
      {"80.5", is(80), is(80.5), is(80.5)},
      {"81.5", is(82), is(81.5), is(81.5)},
      {"-2.5", is(-2), is(-2.5), is(-2.5)},
      {"0.5", is(0), is(0.5), is(0.5)},
      {"32767", is(32767), is(32767), is(32767)},
      {"32768", error(6), is(32768), is(32768)},
      {"", is(0), is(0), is(0)},
      {"abc", is(0), is(0), is(0)},
      {"-", is(0), is(0), is(0)},
      {".", is(0), is(0), is(0)},
      {"E5", is(0), is(0), is(0)},
      {"12abc", is(12), is(12), is(12)},
      {"1.2.3", is(1), is(1.2), is(1.2)},
      {"1E3", is(1000), is(1000), is(1000)},
      {"1e3", is(1000), is(1000), is(1000)},
      {"1D3", is(1000), is(1000), is(1000)},
      {"12E", is(12), is(12), is(12)},
      {".5", is(0), is(0.5), is(0.5)},
      {"1\t2", is(12), is(12), is(12)},
      {"&H1F", is(31), is(31), is(31)},
      {"&HFFFF", is(-1), is(-1), is(-1)},
      {"&HFFFF&", error(6), is(65535), is(65535)},
      {"&17", is(15), is(15), is(15)},
      {"&H", is(0), is(0), is(0)},
      {"5%", is(5), is(5), is(5)},
      {"1.5%", error(13), error(13), error(13)},
      {"70000%", error(13), error(13), error(13)},
      {"70000&", error(6), is(70000), is(70000)},
      {"1E39", error(6), error(6), is(1E+39)},
      {"1E309", error(6), error(6), error(6)},
      {"1E-50", is(0), is(0), is(1E-50)},
  };
  for (const auto& c : cases) expectReadings(c);
}

TEST_F(NumberTextTest, DecimalSyntax) {
  const ReadingCase cases[] = {
      // Leading blanks; blanks of every kind inside and after the number.
      {" \t\n+ 1 2 . 5 e - 1 ", is(1), is(1.25), is(1.25)},
      {"1\r2", is(12), is(12), is(12)},
      {"1.5+3", is(2), is(1.5), is(1.5)},
      {"5.", is(5), is(5), is(5)},
      {"-0", is(0), is(0), is(0)},
      {"000.000", is(0), is(0), is(0)},
      {"-E5", is(0), is(0), is(0)},
      {"0.000123E+4", is(1), is(1.23), is(1.23)},
      {"12E+", is(12), is(12), is(12)},
      // Type characters, after blanks too; "#" and "!" change nothing.
      {"12 %", is(12), is(12), is(12)},
      {"1.5 %", error(13), error(13), error(13)},
      {"12.%", error(13), error(13), error(13)},
      {"1E2%", error(13), error(13), error(13)},
      {"%", error(13), error(13), error(13)},
      {"1.5#", is(2), is(1.5), is(1.5)},
      {"70000!", error(6), is(70000), is(70000)},
      {"2147483647&", error(6), is(2147483647.0), is(2147483647)},
      {"-2147483648&", error(6), is(-2147483648.0), is(-2147483648.0)},
      {"2147483648&", error(13), error(13), error(13)},
      // Type mismatch is found before the overflow.
      {"1E999&", error(13), error(13), error(13)},
      // Integer rounding, ties to even, and its range.
      {"32767.5", error(6), is(32767.5), is(32767.5)},
      {"-32768.5", is(-32768), is(-32768.5), is(-32768.5)},
      {"-32769", error(6), is(-32769), is(-32769)},
      {"99999999999", error(6), is(99999999999.0), is(99999999999.0)},
      {"1E10", error(6), is(1E10), is(1E10)},
      {"1E-99999", is(0), is(0), is(0)},
  };
  for (const auto& c : cases) expectReadings(c);
}

TEST_F(NumberTextTest, RadixForms) {
  const ReadingCase cases[] = {
      {"&h1f", is(31), is(31), is(31)},
      {" &o17", is(15), is(15), is(15)},
      {"&H8000", is(-32768), is(-32768), is(-32768)},
      {"&H-10", is(-16), is(-16), is(-16)},
      {"&H-8000", is(-32768), is(-32768), is(-32768)},
      {"&H10000", error(6), is(65536), is(65536)},
      {"&HFFFFFFFF", is(-1), is(-1), is(-1)},
      {"&HFFFFFFFF&", error(13), error(13), error(13)},
      {"&H7FFFFFFF&", error(6), is(2147483647.0), is(2147483647)},
      {"&H%", error(13), error(13), error(13)},
      {"&18", is(1), is(1), is(1)},   // 8 is no octal digit
      {"&H 1", is(0), is(0), is(0)},  // no blanks inside
  };
  for (const auto& c : cases) expectReadings(c);
}

TEST_F(NumberTextTest, ScanReportsTheIntegerViewAndTheEnd) {
  NumberScan s = scanNumber(text("  -123 x"));
  EXPECT_EQ(s.value, -123);
  EXPECT_EQ(s.intValue, -123);
  EXPECT_TRUE(s.isInt16 && s.isInt32);
  EXPECT_EQ(s.end, 8);  // the "x", past the blank
  s = scanNumber(text("1.9"));
  EXPECT_FALSE(s.isInt32);
  EXPECT_EQ(s.end, 4);
  s = scanNumber(text("&HFFFF&"));
  EXPECT_EQ(s.intValue, 65535);
  EXPECT_TRUE(s.isInt32);
  EXPECT_FALSE(s.isInt16);
  EXPECT_EQ(s.end, 7);
  s = scanNumber(text("1E400"));
  EXPECT_TRUE(s.overflow);
  EXPECT_FALSE(std::signbit(scanNumber(text("-0")).value));
  EXPECT_EQ(shownDouble(scanNumber(text("-0")).value), " 0");
}

TEST_F(NumberTextTest, EighteenSignificantDigitsAreKeptTheRestTruncated) {
  // 9007199254740993 lies halfway between two doubles; the digits after the
  // 18th would tip it up, but they are dropped and the tie goes to even.
  EXPECT_EQ(readAs("9007199254740993.0001", NumberKind::Double).value, 9007199254740992.0);
  EXPECT_EQ(readAs("9007199254740993.1", NumberKind::Double).value, 9007199254740994.0);
  EXPECT_EQ(readAs("0.000123456789012345678999", NumberKind::Double).value,
            0.000123456789012345678);
  EXPECT_EQ(readAs("1234567890123456789999", NumberKind::Double).value, 1234567890123456780000.0);
}

// Items of digits alone, as the sizes in a list are, read as the same
// digits with a point after them: leading zeros, 15 digits and more.
TEST_F(NumberTextTest, PlainDigitItemsReadLikeAnyOtherNumber) {
  std::mt19937_64 random(1222);
  for (int i = 0; i < 2000; ++i) {
    std::string digits(random() % 19, '0');
    for (char& c : digits) c = static_cast<char>('0' + random() % (i % 2 ? 10 : 2));
    SCOPED_TRACE(digits);
    ASSERT_EQ(readAs(digits, NumberKind::Double).value,
              readAs(digits + ".", NumberKind::Double).value);
  }
  EXPECT_EQ(readAs("", NumberKind::Double).value, 0);
  EXPECT_EQ(readAs("999999999999999", NumberKind::Double).value, 999999999999999.0);
  EXPECT_EQ(readAs("99999999999999999", NumberKind::Double).value, 1E17);
}

TEST_F(NumberTextTest, OnlyTheFirst255CharactersTakePart) {
  const std::string zeros(300, '0');
  EXPECT_EQ(readAs(join({"  1", zeros}), NumberKind::Double).value, 1E+254);
  EXPECT_EQ(readAs(join({"1", std::string(253, ' '), "2"}), NumberKind::Double).value, 12);
  EXPECT_EQ(readAs(join({"1", std::string(254, ' '), "2"}), NumberKind::Double).value, 1);
  // A type character beyond the window is not looked at.
  EXPECT_EQ(readAs(join({"1.5", std::string(252, ' '), "%"}), NumberKind::Double).error, 0);
  EXPECT_EQ(readAs(join({"1.5", std::string(251, ' '), "%"}), NumberKind::Double).error, 13);
}

TEST_F(NumberTextTest, RangeLimitsOfDoublesAndSingles) {
  const ReadingCase cases[] = {
      // 2^1024 - 2^970 = 1.797693134862315807937...E308; 18 digits of it
      // truncate to below, one more in the 18th digit reaches it.
      {"1.797693134862315807937E308", error(6), error(6), is(1.7976931348623157E308)},
      {"1.79769313486231581E308", error(6), error(6), error(6)},
      // 2^128 - 2^103 = 3.4028235677973366...E38 is itself a double.
      {"3.4028235677973362E38", error(6), is(3.4028234663852886E38), is(3.4028235677973362E38)},
      {"3.4028235677973366E38", error(6), error(6), is(3.4028235677973366E38)},
      {"-3.4028235677973366E38", error(6), error(6), is(-3.4028235677973366E38)},
      // Subnormals and underflow, without error.
      {"4.9406564584124654E-324", is(0), is(0), is(4.9406564584124654E-324)},
      {"2.4703282292062328E-324", is(0), is(0), is(4.9406564584124654E-324)},
      {"2.4703282292062327E-324", is(0), is(0), is(0)},
      {"1.23456789E-310", is(0), is(0), is(1.23456789E-310)},
      {"1E-45", is(0), is(1.4012984643E-45), is(1E-45)},
  };
  for (const auto& c : cases) expectReadings(c);
}

// ---------------------------------------------------------------------------
// Agreement with correctly rounded conversions over many random values

constexpr int kRandomValues = 200'000;

// 31 significant digits of a magnitude from the C library, whose "%e" is
// exact to every digit asked for. Thirty-one rather than seventeen: a
// 17-digit rendering is rounded itself, and rounding it again to 16 would
// turn every value whose 17th digit rounded up to 5 into a false half.
struct ReferenceDigits {
  std::string digits;  // `keep` digits, rounded to nearest, no trailing zeros
  int exponent = 0;
  double fraction = 0;      // what lay beyond the kept digits, in their last unit
  double leadingUnits = 0;  // the kept digits before rounding, as a number
};

ReferenceDigits referenceDigits(double magnitude, int keep, bool halvesUp = false) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.30e", magnitude);
  const std::string all = std::string(1, buffer[0]) + std::string(buffer + 2, 30);
  const int power = std::atoi(buffer + 33);
  ReferenceDigits r;
  r.digits = all.substr(0, static_cast<std::size_t>(keep));
  r.exponent = power - (keep - 1);
  r.fraction =
      std::strtod(join({"0.", all.substr(static_cast<std::size_t>(keep))}).c_str(), nullptr);
  r.leadingUnits = std::strtod(r.digits.c_str(), nullptr);
  if (r.fraction > 0.5 || (halvesUp && r.fraction == 0.5)) {
    std::size_t i = r.digits.size();
    while (i > 0 && r.digits[i - 1] == '9') r.digits[--i] = '0';
    if (i == 0) {
      r.digits.insert(r.digits.begin(), '1');
    } else {
      ++r.digits[i - 1];
    }
  }
  while (r.digits.size() > 1 && r.digits.back() == '0') {
    r.digits.pop_back();
    ++r.exponent;
  }
  return r;
}

// The display text, read back, is the number the digits stand for.
void expectTextShowsDigits(const std::string& shown, const ReferenceDigits& ref, bool negative) {
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown[0], negative ? '-' : ' ');
  std::string body = shown.substr(1);
  for (char& c : body) c = (c == 'D') ? 'E' : c;
  const std::string wanted = ref.digits + "E" + std::to_string(ref.exponent);
  EXPECT_EQ(std::strtod(body.c_str(), nullptr), std::strtod(wanted.c_str(), nullptr)) << shown;
}

// "So close" for the 16 digits of a double: the 16-digit generation adds
// 0.49982 of a unit and truncates, so a remainder from .5 to .50018 rounds
// down where correct rounding goes up; and the scaled value s carries up to
// two roundings of 2^-64 each (the power of ten and the product), an error
// below D x 2^-63 units for the 16 digits D. Twice that is allowed on both
// sides of the band.
TEST_F(NumberTextTest, DoubleDigitsAgreeWithCorrectRounding) {
  std::mt19937_64 random(20261222);
  int checked = 0, undecided = 0;
  while (checked < kRandomValues) {
    const double x = std::bit_cast<double>(random());
    if (!std::isfinite(x) || x == 0) continue;
    ++checked;
    const ReferenceDigits ref = referenceDigits(std::fabs(x), 16);
    const double slack = ref.leadingUnits * 0x1p-62;
    if (ref.fraction >= 0.5 - slack && ref.fraction <= 0.50018162 + slack) {
      ++undecided;
      continue;
    }
    const DecimalDigits d = toDecimalDigits(x, 16);
    ASSERT_EQ(d.digits, ref.digits) << std::hexfloat << x;
    ASSERT_EQ(d.exponent, ref.exponent) << std::hexfloat << x;
    ASSERT_EQ(d.negative, x < 0);
    expectTextShowsDigits(shownDouble(x), ref, x < 0);
  }
  EXPECT_LT(undecided, kRandomValues / 200) << undecided << " values in the rounding band";
  std::printf("doubles: %d of %d within the rounding band\n", undecided, checked);
}

// "So close" for a single's 7 digits: they are rounded from 16 digits by the
// first removed digit, so a remainder beyond 7 digits just under a half, by
// less than about one unit of the 16th digit (1E-9 of a 7-digit unit), may
// become exactly a half there and go up. Twice that is allowed. An exact
// half always goes up, and so does the reference here.
TEST_F(NumberTextTest, SingleDigitsAgreeWithCorrectRounding) {
  std::mt19937 random(20261222);
  int checked = 0, undecided = 0;
  while (checked < kRandomValues) {
    const float x = std::bit_cast<float>(static_cast<std::uint32_t>(random()));
    if (!std::isfinite(x) || x == 0) continue;
    ++checked;
    const ReferenceDigits ref = referenceDigits(std::fabs(x), 7, true);
    if (ref.fraction >= 0.5 - 2E-9 && ref.fraction < 0.5) {
      ++undecided;
      continue;
    }
    const DecimalDigits d = toDecimalDigits(x, 7);
    ASSERT_EQ(d.digits, ref.digits) << std::hexfloat << x;
    ASSERT_EQ(d.exponent, ref.exponent) << std::hexfloat << x;
    expectTextShowsDigits(shownSingle(x), ref, x < 0);
  }
  EXPECT_LT(undecided, kRandomValues / 1000) << undecided << " values in the rounding band";
  std::printf("singles: %d of %d within the rounding band\n", undecided, checked);
}

#if defined(__SIZEOF_INT128__)
using Wide = unsigned __int128;

std::string wideDecimal(Wide v) {
  std::string s;
  do {
    s.insert(s.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
    v /= 10;
  } while (v != 0);
  return s;
}

// "So close" for a reading: the system scales its 18-digit significand by a
// power of ten held to 64 bits and rounds the product to 64 bits, so its
// extended value is within 2^-63 (relative) of the exact decimal before the
// rounding to a double. A decimal within 2^-62 of a point where the correct
// rounding changes (halfway between doubles, or the overflow threshold) may
// therefore go either way. The test finds those by asking the C library to
// round the decimal nudged down and up by 2^-62 of itself.
bool nearRoundingBoundary(const std::string& significant, int power) {
  const int pad = 36 - static_cast<int>(significant.size());
  Wide padded = 0;
  for (char c : significant) padded = padded * 10 + static_cast<unsigned>(c - '0');
  for (int i = 0; i < pad; ++i) padded *= 10;
  const Wide nudge = padded >> 62;
  const std::string tail = join({"E", std::to_string(power - pad)});
  const double below = std::strtod((wideDecimal(padded - nudge) + tail).c_str(), nullptr);
  const double above = std::strtod((wideDecimal(padded + nudge) + tail).c_str(), nullptr);
  return below != above;
}

struct RandomDecimal {
  std::string item;         // the text given to the reader
  std::string significant;  // its first 18 significant digits
  int power = 0;            // the truncated number is significant x 10^power
  bool truncated = false;
};

// 1 to 24 digits with the point somewhere among or around them, and an
// exponent that sweeps the whole range of doubles, out to overflow.
RandomDecimal randomDecimal(std::mt19937_64& random) {
  RandomDecimal r;
  const int count = 1 + static_cast<int>(random() % 24);
  std::string digits;
  for (int i = 0; i < count; ++i) digits += static_cast<char>('0' + random() % 10);
  if (digits[0] == '0') digits[0] = '1';
  const int point = static_cast<int>(random() % static_cast<unsigned>(count + 1));
  const int exponent = static_cast<int>(random() % 660) - 340;
  const std::string_view all = digits;
  r.item = join({random() % 2 ? "-" : "", all.substr(0, static_cast<std::size_t>(point)), ".",
                 all.substr(static_cast<std::size_t>(point)), "E", std::to_string(exponent)});
  r.truncated = count > 18;
  r.significant = digits.substr(0, 18);
  r.power = exponent - (count - point) + (count - static_cast<int>(r.significant.size()));
  return r;
}

bool sameBits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

TEST_F(NumberTextTest, ReadingsAgreeWithTheCLibrary) {
  std::mt19937_64 random(20261222);
  int undecided = 0, truncationDecided = 0, overflows = 0;
  for (int i = 0; i < kRandomValues; ++i) {
    const RandomDecimal r = randomDecimal(random);
    const bool negative = r.item[0] == '-';
    const double library = std::strtod(r.item.c_str(), nullptr);
    if (r.truncated) {
      const std::string cut =
          join({negative ? "-" : "", r.significant, "E", std::to_string(r.power)});
      if (!sameBits(std::strtod(cut.c_str(), nullptr), library)) {
        ++truncationDecided;
        continue;
      }
    }
    if (nearRoundingBoundary(r.significant, r.power)) {
      ++undecided;
      continue;
    }
    const Outcome got = readAs(r.item, NumberKind::Double);
    if (std::isinf(library)) {
      ++overflows;
      ASSERT_EQ(got.error, 6) << r.item;
    } else {
      ASSERT_EQ(got.error, 0) << r.item;
      ASSERT_TRUE(sameBits(got.value, library)) << r.item << " read as " << got.value;
    }
  }
  EXPECT_GT(overflows, 0);
  EXPECT_LT(undecided + truncationDecided, kRandomValues / 100);
  std::printf("readings: %d near a rounding boundary, %d decided by the truncation\n", undecided,
              truncationDecided);
}
#endif

}  // namespace
}  // namespace morval
