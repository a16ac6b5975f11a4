#include "platform/host_settings.h"

#include <charconv>
#include <cstdlib>
#include <string>

#include "platform/copy_notes.h"
#include "platform/pc_video.h"

namespace morval {

namespace {

bool sameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
    if (x != b[i]) return false;
  }
  return true;
}

std::optional<int> decimal(std::string_view digits) {
  if (digits.empty() || digits.size() > 3) return std::nullopt;
  int value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

const CheckedSetting kCheckedSettings[] = {
    {"MORVAL_CHARSET", "utf-8 or cp437", "output is code page 437",
     [](std::string_view v) { return parseOutputCharset(v).has_value(); }},
    {"MORVAL_EXIT", "dos", "the exit status tells how the run ended", isDosExit},
    {"MORVAL_DATE", "a date of the form YYYY-MM-DD, such as 1994-01-15", "today's date is used",
     [](std::string_view v) { return parseFixedDate(v).has_value(); }},
    {"MORVAL_LOCK_WAIT", "a number of seconds, such as 60", "the wait is 60 seconds",
     [](std::string_view v) { return parseLockWaitSeconds(v).has_value(); }},
    {"MORVAL_VIDEO",
     "mda, hercules, cga, ega64, ega, mcga or vga, then :25, :43 or :50 rows and :mode0 to "
     ":mode3 or :mode7, as vga:mode2",
     "vga is used", [](std::string_view v) { return parseVideoSetting(v).has_value(); }},
    {"MORVAL_HARD_LINKS", "refuse or warn", "a list with other names is updated with a warning",
     [](std::string_view v) { return hardLinkRuleNamed(v).has_value(); }},
    {"MORVAL_DOS_VERSION", "a DOS version such as 3.30", "the DOS version is the usual one",
     [](std::string_view v) { return parseDosVersion(v).has_value(); }},
    {"MORVAL_SYNC_LINES", "a number of lines from 1 to 1000", "a description has at most 10 lines",
     [](std::string_view v) { return parseDescriptionLines(v).has_value(); }},
};

}  // namespace

std::optional<std::size_t> parseDescriptionLines(std::string_view value) {
  std::size_t lines = 0;
  auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), lines);
  if (error != std::errc() || end != value.data() + value.size() || lines < 1 || lines > 1000)
    return std::nullopt;
  return lines;
}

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

bool isDosExit(std::string_view value) { return sameLetters(value, "dos"); }

std::optional<double> parseLockWaitSeconds(std::string_view value) {
  std::string digits(value);
  if (digits.empty() || digits.find_first_not_of("0123456789.") != std::string::npos)
    return std::nullopt;
  char* end = nullptr;
  double seconds = std::strtod(digits.c_str(), &end);
  if (*end != '\0' || seconds >= 1e6) return std::nullopt;
  return seconds;
}

std::optional<OutputCharset> parseOutputCharset(std::string_view value) {
  if (sameLetters(value, "utf-8") || sameLetters(value, "utf8")) return OutputCharset::utf8;
  if (sameLetters(value, "cp437")) return OutputCharset::cp437;
  return std::nullopt;
}

std::span<const CheckedSetting> checkedSettings() { return kCheckedSettings; }

std::optional<std::string> settingWarning(const CheckedSetting& setting, std::string_view value) {
  if (value.empty() || setting.accepts(value)) return std::nullopt;
  return std::string(setting.name) + "=" + std::string(value) + " is ignored (" +
         std::string(setting.otherwise) + "): it takes " + std::string(setting.takes);
}

}  // namespace morval
