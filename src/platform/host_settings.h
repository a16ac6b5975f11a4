// The settings a host reads from its environment (MORVAL_*), read the same
// way on every host: each setting's parser, and one table of the settings
// whose values are checked, so that a value this program does not take is
// said the same way wherever it is set.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/dos_system.h"

namespace morval {

// MORVAL_DOS_VERSION's value as a DOS version word ("2.0" → 0200h, "2.1"
// and "2.10" → 020Ah, "6.22" → 0616h); nothing for anything else.
std::optional<std::uint16_t> parseDosVersion(std::string_view value);

// MORVAL_DATE's "YYYY-MM-DD", for runs that must show a known date.
std::optional<DosDate> parseFixedDate(std::string_view setting);

// MORVAL_EXIT=dos, in any letter case: exit status 0 on every path.
bool isDosExit(std::string_view value);

// MORVAL_LOCK_WAIT's seconds: a decimal number from 0 to below a million.
std::optional<double> parseLockWaitSeconds(std::string_view value);

// MORVAL_CHARSET: utf-8 (or utf8) and cp437, in any letter case.
enum class OutputCharset { cp437, utf8 };
std::optional<OutputCharset> parseOutputCharset(std::string_view value);

// MORVAL_SYNC_LINES: the most lines of a new entry's description, a whole
// number from 1 to 1000.
std::optional<std::size_t> parseDescriptionLines(std::string_view value);

// One setting whose value is checked: what the warning says it takes, and
// whether it takes a value. An empty value is as good as none.
struct CheckedSetting {
  std::string_view name;
  std::string_view takes;
  std::string_view otherwise;  // what the run does instead
  bool (*accepts)(std::string_view value);
};
std::span<const CheckedSetting> checkedSettings();

// "MORVAL_EXIT=DOSS is ignored (the exit status tells how the run ended):
// it takes dos", or nothing for a value the setting takes.
std::optional<std::string> settingWarning(const CheckedSetting& setting, std::string_view value);

}  // namespace morval
