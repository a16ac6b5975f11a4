// Any value for every checked setting (the first byte picks the setting,
// the rest is the value): each parser takes it or refuses it without a
// crash, the warning is said exactly for a value the setting does not
// take and names the setting and the value, and what a parser gives back
// stays in its range.
#include <string>

#include "fuzz_support.h"
#include "platform/host_settings.h"

using namespace morval;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::span<const CheckedSetting> settings = checkedSettings();
  const CheckedSetting& setting = settings[data[0] % settings.size()];
  std::string value = fuzz::bytesOf(data + 1, size - 1);

  std::optional<std::string> warning = settingWarning(setting, value);
  fuzz::require(warning.has_value() == (!value.empty() && !setting.accepts(value)));
  if (warning) {
    fuzz::require(warning->starts_with(std::string(setting.name) + "=" + value + " is ignored ("));
    fuzz::require(warning->ends_with(std::string(setting.takes)));
  }
  if (std::optional<double> seconds = parseLockWaitSeconds(value))
    fuzz::require(*seconds >= 0 && *seconds < 1e6);
  if (std::optional<DosDate> date = parseFixedDate(value))
    fuzz::require(date->month >= 1 && date->month <= 12 && date->day >= 1 && date->day <= 31);
  if (isDosExit(value)) fuzz::require(value.size() == 3);
  if (std::optional<OutputCharset> charset = parseOutputCharset(value))
    fuzz::require(value.size() == 5 || value.size() == 4);
  return 0;
}
