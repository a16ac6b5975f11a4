#include "platform/host_settings.h"

namespace morval {

namespace {

std::optional<int> decimal(std::string_view digits) {
  if (digits.empty() || digits.size() > 3) return std::nullopt;
  int value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

std::optional<std::uint16_t> parseDosVersion(std::string_view value) {
  std::size_t dot = value.find('.');
  std::optional<int> major = decimal(value.substr(0, dot));
  std::string_view minorText = dot == std::string_view::npos ? "0" : value.substr(dot + 1);
  std::optional<int> minor = minorText.size() <= 2 ? decimal(minorText) : std::nullopt;
  if (!major || !minor || *major > 255) return std::nullopt;
  // DOS counts the minor version in hundredths: 2.1 is 2.10.
  int hundredths = minorText.size() == 1 ? *minor * 10 : *minor;
  return static_cast<std::uint16_t>(*major << 8 | hundredths);
}

std::optional<DosDate> parseFixedDate(std::string_view setting) {
  if (setting.size() != 10 || setting[4] != '-' || setting[7] != '-') return std::nullopt;
  std::optional<int> century = decimal(setting.substr(0, 2));
  std::optional<int> year = decimal(setting.substr(2, 2));
  std::optional<int> month = decimal(setting.substr(5, 2));
  std::optional<int> day = decimal(setting.substr(8, 2));
  if (!century || !year || !month || !day) return std::nullopt;
  if (*month < 1 || *month > 12 || *day < 1 || *day > 31) return std::nullopt;
  return DosDate{*century * 100 + *year, *month, *day};
}

}  // namespace morval
