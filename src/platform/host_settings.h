// The settings a host reads from its environment to stand in for what a
// PC would have told the program: MORVAL_DOS_VERSION and MORVAL_DATE.
// The same on every host.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/dos_system.h"

namespace morval {

// MORVAL_DOS_VERSION's value as a DOS version word ("2.0" → 0200h, "2.1"
// and "2.10" → 020Ah, "6.22" → 0616h); nothing for anything else.
std::optional<std::uint16_t> parseDosVersion(std::string_view value);

// MORVAL_DATE's "YYYY-MM-DD", for runs that must show a known date.
std::optional<DosDate> parseFixedDate(std::string_view setting);

}  // namespace morval
