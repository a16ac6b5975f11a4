// The rest of MS-DOS that the run-time services call: version, memory,
// date, the program segment prefix and environment, load and execute,
// Ctrl-Break checking, the standard handles and the direct console calls.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morval {

// The value of the first environment string that begins with exactly
// "NAME=" (byte for byte, as DOS compares), or nothing.
inline std::optional<std::string> environmentValue(const std::vector<std::string>& environment,
                                                   std::string_view name) {
  for (const std::string& entry : environment)
    if (entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
        entry[name.size()] == '=')
      return entry.substr(name.size() + 1);
  return std::nullopt;
}

struct DosDate {
  int year = 1980;
  int month = 1;
  int day = 1;
};

class DosSystem {
 public:
  virtual ~DosSystem() = default;

  // Function 30h: major version in the high byte, minor in the low byte
  // (DOS 2.10 is 020Ah, 6.22 is 0616h).
  virtual std::uint16_t version() = 0;
  // Function 4Ah: take all conventional memory; 0, or the DOS error
  // (7 when the memory control blocks are damaged).
  virtual std::uint16_t resizeMemory() = 0;
  // Function 2Ah.
  virtual DosDate today() = 0;
  // The command tail as DOS stored it at offset 81h of the program segment
  // prefix, up to and including its CR.
  virtual std::string commandTail() = 0;
  // The environment strings, in order ("NAME=value").
  virtual std::vector<std::string> environment() = 0;
  // Function 4B00h: load and run a program with a command tail (length
  // byte, text, CR); 0, or the DOS error (2 missing, 8 not enough memory).
  virtual std::uint16_t execute(const std::string& program, const std::string& tail) = 0;
  // Function 4Dh: the return code of the program execute ran last (0 when
  // it did its job).
  virtual std::uint8_t childReturnCode() = 0;

  // Function 33h: extended Ctrl-Break checking, 0 off or 1 on.
  virtual std::uint8_t breakChecking() = 0;
  virtual void setBreakChecking(std::uint8_t on) = 0;

  // Function 4400h on a standard handle (0 input, 1 output).
  virtual std::uint16_t standardDeviceInfo(int handle) = 0;
  // Function 40h on handle 1; write errors are ignored.
  virtual void writeStandardOutput(std::string_view bytes) = 0;
  // Function 3Fh on handle 0 for one byte; nothing at the end of the input.
  virtual std::optional<std::uint8_t> readStandardInput() = 0;

  // Function 06h: direct console output of one byte (no echo, no Ctrl-C).
  virtual void directConsoleOutput(std::uint8_t byte) = 0;
  // Function 0Ch with AL = 07h: drop typed-ahead keys, wait for one key.
  virtual void flushAndWaitKey() = 0;
  // The short pause before the return prompt waits.
  virtual void pause() = 0;
};

}  // namespace morval
