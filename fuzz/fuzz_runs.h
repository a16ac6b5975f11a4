// A whole run on the in-memory machine as a host makes it, for the fuzz
// targets that compare runs: the files watched for the cause line, under a
// copy-on-write layer on a trial, the built-in command interpreter over
// them, and what the operator is told at the end. The host's files are the
// in-memory ones under a fault plan.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/operator_report.h"
#include "platform/copy_on_write_files.h"
#include "platform/last_error_files.h"
#include "platform/watched_files.h"
#include "support/memory_machine.h"
#include "test_doubles/faulty_files.h"

namespace morval::fuzz {

// The files a run may touch in the area of a MemoryMachine.
inline const std::vector<std::string>& areaFiles() {
  static const std::vector<std::string> names{"C:\\MORVAL.CFG", "C:\\ZKFILES.BBS", "C:\\BUILD.ZK",
                                              "C:\\MORVAL.TMP"};
  return names;
}

inline std::map<std::string, std::optional<std::string>> filesOf(const FakeFiles& files) {
  std::map<std::string, std::optional<std::string>> found;
  for (const std::string& name : areaFiles())
    found[name] = files.exists(name) ? std::optional(files.contents(name)) : std::nullopt;
  return found;
}

// The area's host names as a host gives them, all under /area.
inline HostNames namesOnHost() {
  HostNames names;
  names.hostPath = [](const std::string& dosPath) { return "/area/" + dosPath; };
  names.driveMapping = [](const std::string&) { return std::string("drive C: is /area"); };
  names.stickyOwner = [](const std::string&) { return std::optional<StickyFileOwner>(); };
  return names;
}

struct HostRun {
  int status = -1;                                            // the exit status
  std::vector<std::string> said;                              // the lines on standard error
  std::string printed;                                        // what the DOS program printed
  std::string reported;                                       // our own standard output
  std::map<std::string, std::optional<std::string>> planned;  // a trial's changes
  int openHandles = 0;                                        // left open after the run
};

// How a run goes: a trial or not, its record on standard output or not,
// and the faults of the host's files planted before it starts.
struct HostRunPlan {
  bool trial = false;
  bool json = false;
  std::function<void(FakeFiles&, FaultyFiles&)> plant = {};
  HostNames names = namesOnHost();
};

inline HostRun runOnHost(const std::string& config, const std::string& list,
                         const HostRunPlan& plan,
                         std::map<std::string, std::optional<std::string>>* after = nullptr) {
  FakeFiles files;
  files.putFile("C:\\MORVAL.CFG", config);
  files.putFile("C:\\ZKFILES.BBS", list);
  LastErrorFiles lastError(files);  // function 59h, as a run keeps it over the host's files
  FaultyFiles host(lastError);
  if (plan.plant) plan.plant(files, host);
  std::unique_ptr<CopyOnWriteFiles> layer =
      plan.trial ? std::make_unique<CopyOnWriteFiles>(host) : nullptr;
  WatchedFiles watched(layer ? static_cast<DosFiles&>(*layer) : host);
  FakePc pc(watched);
  redirectAndInterpret(pc.system, watched);
  HostRun run;
  {
    Runtime runtime(pc.platform);
    TrapWitness witness(watched);
    runMorval(runtime);
    OperatorOutput out{[&](const std::string& line) { run.said.push_back(line); },
                       [&](const std::string& bytes) {
                         run.reported += bytes;
                         return true;
                       },
                       false};
    run.status = reportRunEnd({watched,
                               witness,
                               plan.names,
                               layer.get(),
                               GlyphEncoding::cp437Bytes(),
                               false,
                               plan.json,
                               "",
                               true,
                               {}},
                              out);
  }
  run.printed = pc.system.standardOutput;
  if (layer) run.planned = layer->changes();
  if (after) *after = filesOf(files);
  run.openHandles = files.openHandles();
  return run;
}

inline HostRun runOnHost(const std::string& config, const std::string& list, bool trial,
                         std::map<std::string, std::optional<std::string>>* after = nullptr) {
  return runOnHost(config, list, HostRunPlan{trial}, after);
}

}  // namespace morval::fuzz
