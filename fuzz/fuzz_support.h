// What the fuzz targets share: an in-memory machine (with a fresh runtime
// on it) per input, and a guard that takes the error discipline's control transfers, so that an
// input that raises an error ends its call the way the frame would end it.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string>

#include "services/error_trap.h"
#include "services/runtime.h"
#include "services/text.h"
#include "support/memory_machine.h"

namespace morval::fuzz {

// A broken promise of the code under test: stop the way a sanitizer would.
inline void require(bool holds) {
  if (!holds) std::abort();
}

// Runs the step; true when it returned, false when it raised one of the
// errors allowed (any other error breaks a promise).
template <class Step>
bool raisesOnly(std::initializer_list<ErrorNumber> allowed, Step step) {
  try {
    step();
    return true;
  } catch (const FatalStop&) {
    bool known = false;
    for (ErrorNumber n : allowed) known = known || currentError() == n;
    require(known);
    return false;
  }
}

inline std::string bytesOf(const std::uint8_t* data, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

// An input of a whole run: the first two bytes give the configuration's
// length, the rest is the configuration and then the list. Nothing for an
// input too short to say.
struct ConfigAndList {
  std::string config;
  std::string list;
};
inline std::optional<ConfigAndList> configAndList(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return std::nullopt;
  std::size_t configLength = (data[0] | (data[1] << 8)) % (size - 1);
  return ConfigAndList{bytesOf(data + 2, configLength),
                       bytesOf(data + 2 + configLength, size - 2 - configLength)};
}

}  // namespace morval::fuzz
