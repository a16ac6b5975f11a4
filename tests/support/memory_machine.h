// A whole machine in memory for one run of morval: the in-memory DOS files
// with drive C as the current drive, a DOS whose command interpreter is the
// built-in one over those files (through the same fault plan as the run), a VGA display, and
// standard input and output redirected (so the help screen's key waits end at the end of the empty
// input, and every printed line is kept).
#pragma once

#include <optional>
#include <string>

#include "platform/builtin_interpreter.h"
#include "services/runtime.h"
#include "test_doubles/fake_platform.h"
#include "updater/program_flow.h"

namespace morval {

// Standard input and output redirected, so that the help screen's key waits
// end at the end of the empty input and every printed line is kept, and the
// built-in command interpreter over the run's files as the DOS's.
inline void redirectAndInterpret(FakeSystem& system, DosFiles& files) {
  system.redirectInput("");
  system.redirectOutput();
  system.onExecute = [&system, &files](const std::string&, const std::string& tail) {
    system.childCode = runBuiltinCommand(
        commandLineOfTail(tail), files,
        [&system](std::string_view bytes) { system.standardOutput.append(bytes); });
    return std::uint16_t{0};
  };
}

// How a run on a redirected output ended, told from what it printed.
inline bool showedHelp(const FakeSystem& system) {
  return system.standardOutput.find("Either The MORVAL.CFG File Could Not Be Found") !=
         std::string::npos;
}
inline bool completed(const FakeSystem& system) {
  return system.standardOutput.find(" Done ......") != std::string::npos;
}

struct MemoryMachine : FakeMachine {
  // Whole area in the root of drive C; the command tail is empty, so the
  // configuration read is C:\MORVAL.CFG.
  MemoryMachine(const std::string& config, const std::string& list) {
    files.putFile("C:\\MORVAL.CFG", config);
    files.putFile("C:\\ZKFILES.BBS", list);
    redirectAndInterpret(system, faults);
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
  bool showedHelp() const { return morval::showedHelp(system); }
  bool completed() const { return morval::completed(system); }
  // The fatal report goes out through direct console output.
  bool fatalReport() const { return !system.directOutput.empty(); }

  std::optional<Runtime> runtime;
};

}  // namespace morval
