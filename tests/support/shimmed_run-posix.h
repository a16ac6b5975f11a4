// A run of the built binary with tests/support/host_call_shim loaded, and
// the wait for the moment one of its SHIM_STOP_AFTER_ settings stops it.
#pragma once

#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <map>
#include <string>
#include <utility>

#include "support/morval_process.h"

namespace morval::e2e {

// The shim's settings join the run's own.
inline void loadShim(RunRequest& run, const std::map<std::string, std::string>& settings) {
  run.environment.insert(settings.begin(), settings.end());
  run.environment["LD_PRELOAD"] = HOST_CALL_SHIM;
  // A sanitized build takes the shim ahead of its own run time.
  const char* sanitizer = std::getenv("ASAN_OPTIONS");
  run.environment["ASAN_OPTIONS"] =
      std::string(sanitizer ? sanitizer : "") + ":verify_asan_link_order=0";
}

// Waits until the run has stopped itself, and tells whether it did (false:
// it ended first). The run's end is left for runMorvalBinary to collect.
inline bool awaitOwnStop(pid_t run) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(run), &info, WSTOPPED | WEXITED | WNOWAIT) == 0 &&
         info.si_code == CLD_STOPPED;
}

}  // namespace morval::e2e
