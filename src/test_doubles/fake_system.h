// An in-memory DOS for tests: every answer is a field the test sets, and
// every effect is recorded for the test to read.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/dos_codes.h"
#include "platform/dos_system.h"

namespace morval {

class FakeSystem : public DosSystem {
 public:
  std::uint16_t dosVersion = 0x0616;
  std::uint16_t memoryError = 0;
  DosDate date{2001, 3, 5};
  std::string tail = "\r";
  std::vector<std::string> env;

  // What execute does; by default it records the call and succeeds.
  struct Execution {
    std::string program;
    std::string tail;
  };
  std::vector<Execution> executions;
  std::function<std::uint16_t(const std::string& program, const std::string& tail)> onExecute;
  std::uint8_t childCode = 0;  // what function 4Dh answers; onExecute may set it

  std::uint8_t breakSetting = 1;
  std::vector<std::uint8_t> breakSettingsSet;

  // Device words of handles 0 and 1: the console by default.
  std::uint16_t stdinInfo = dos::kConsoleDeviceWord;
  std::uint16_t stdoutInfo = dos::kConsoleDeviceWord;
  std::string standardOutput;
  std::deque<std::uint8_t> standardInput;

  std::string directOutput;  // bytes of function 06h
  int keyWaits = 0;          // calls of function 0Ch
  int pauses = 0;

  std::uint16_t version() override { return dosVersion; }
  std::uint16_t resizeMemory() override { return memoryError; }
  DosDate today() override { return date; }
  std::string commandTail() override { return tail; }
  std::vector<std::string> environment() override { return env; }
  std::uint16_t execute(const std::string& program, const std::string& commandTail) override {
    executions.push_back({program, commandTail});
    return onExecute ? onExecute(program, commandTail) : 0;
  }
  std::uint8_t childReturnCode() override { return childCode; }
  std::uint8_t breakChecking() override { return breakSetting; }
  void setBreakChecking(std::uint8_t on) override {
    breakSetting = on;
    breakSettingsSet.push_back(on);
  }
  std::uint16_t standardDeviceInfo(int handle) override {
    return handle == 0 ? stdinInfo : stdoutInfo;
  }
  void writeStandardOutput(std::string_view bytes) override { standardOutput.append(bytes); }
  std::optional<std::uint8_t> readStandardInput() override {
    if (standardInput.empty()) return std::nullopt;
    std::uint8_t byte = standardInput.front();
    standardInput.pop_front();
    return byte;
  }
  void directConsoleOutput(std::uint8_t byte) override {
    directOutput.push_back(static_cast<char>(byte));
  }
  void flushAndWaitKey() override { ++keyWaits; }
  void pause() override { ++pauses; }

  // Handles 0 and 1 as files, the way a shell redirects them.
  void redirectInput(std::string bytes) {
    stdinInfo = 0x0000;
    standardInput.assign(bytes.begin(), bytes.end());
  }
  void redirectOutput() { stdoutInfo = 0x0000; }
};

}  // namespace morval
