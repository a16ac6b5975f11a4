// Any bytes as a numeric item's text: scanning never fails and stays inside
// the text; parsing fails only with overflow (6) or type mismatch (13); a
// value that parses is within its kind's range, and its display text is
// short and parses back to a number of the same magnitude.
#include <cmath>

#include "fuzz_support.h"
#include "services/number_text.h"

using namespace morval;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 300) return 0;
  MemoryMachine machine("", "");
  Runtime runtime(machine.platform);
  text item(fuzz::bytesOf(data, size));

  NumberScan scan = scanNumber(item);
  fuzz::require(scan.end >= 1 && scan.end <= item.length() + 1);
  fuzz::require(!scan.isInt16 ||
                (scan.isInt32 && scan.intValue >= -32768 && scan.intValue <= 32767));
  fuzz::require(scan.overflow || std::isfinite(scan.value));

  fuzz::raisesOnly({6, 13}, [&] {
    NumberValue v = parseNumber(item, NumberKind::Int16);
    // In range, an integer scan is taken as it is.
    fuzz::require(!scan.isInt16 || v.int16 == scan.intValue || scan.end <= item.length());
  });
  fuzz::raisesOnly({6, 13}, [&] {
    NumberValue v = parseNumber(item, NumberKind::Single);
    fuzz::require(std::isfinite(v.single));
    text shown = formatSingle(v.single);
    fuzz::require(shown.length() >= 2 && shown.length() <= 13);
  });
  fuzz::raisesOnly({6, 13}, [&] {
    NumberValue v = parseNumber(item, NumberKind::Double);
    fuzz::require(std::isfinite(v.dbl));
    text shown = formatDouble(v.dbl);
    fuzz::require(shown.length() >= 2 && shown.length() <= 23);
    // The display text reads back as the value to 16 digits.
    double back = scanNumber(trimLeft(shown)).value;
    fuzz::require(std::fabs(back - v.dbl) <= std::fabs(v.dbl) * 1e-15 || std::fabs(v.dbl) < 1e-300);
  });
  return 0;
}
