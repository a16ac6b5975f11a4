// A whole machine in memory for one run of morval: the in-memory DOS files
// with drive C as the current drive, a DOS whose command interpreter is the
// built-in one over those files (through the same fault plan as the run), a VGA display, and
// standard input and output redirected (so the help screen's key waits end at the end of the empty
// input, and every printed line is kept).
#pragma once

#include <optional>
#include <string>

#include "platform/builtin_interpreter.h"
#include "platform/fake_platform.h"
#include "services/runtime.h"
#include "updater/program_flow.h"

namespace morval {

struct MemoryMachine : FakeMachine {
  // Whole area in the root of drive C; the command tail is empty, so the
  // configuration read is C:\MORVAL.CFG.
  MemoryMachine(const std::string& config, const std::string& list) {
    files.putFile("C:\\MORVAL.CFG", config);
    files.putFile("C:\\ZKFILES.BBS", list);
    system.redirectInput("");
    system.redirectOutput();
    system.onExecute = [this](const std::string&, const std::string& tail) -> std::uint16_t {
      system.childCode = runBuiltinCommand(
          commandLineOfTail(tail), faults,
          [this](std::string_view bytes) { system.standardOutput.append(bytes); });
      return 0;
    };
  }

  // Each run on a fresh runtime, kept after it so that the test can read
  // the run's notes.
  int run() {
    runtime.reset();
    runtime.emplace(platform);
    return runMorval(*runtime);
  }

  std::string list() const { return files.contents("C:\\ZKFILES.BBS"); }
  const std::string& printed() const { return system.standardOutput; }
  bool showedHelp() const {
    return printed().find("Either The MORVAL.CFG File Could Not Be Found") != std::string::npos;
  }
  bool completed() const { return printed().find(" Done ......") != std::string::npos; }
  // The fatal report goes out through direct console output.
  bool fatalReport() const { return !system.directOutput.empty(); }

  std::optional<Runtime> runtime;
};

}  // namespace morval
