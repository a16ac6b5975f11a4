// A whole run on the in-memory machine as a host makes it, for the fuzz
// targets that compare runs: the files watched for the cause line, under a
// copy-on-write layer on a trial, the built-in command interpreter over
// them, and what the operator is told at the end.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/operator_report.h"
#include "platform/copy_on_write_files.h"
#include "platform/watched_files.h"
#include "support/memory_machine.h"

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
  std::map<std::string, std::optional<std::string>> planned;  // a trial's changes
};

inline HostRun runOnHost(const std::string& config, const std::string& list, bool trial,
                         std::map<std::string, std::optional<std::string>>* after = nullptr) {
  FakeFiles files;
  files.putFile("C:\\MORVAL.CFG", config);
  files.putFile("C:\\ZKFILES.BBS", list);
  std::unique_ptr<CopyOnWriteFiles> layer =
      trial ? std::make_unique<CopyOnWriteFiles>(files) : nullptr;
  WatchedFiles watched(layer ? static_cast<DosFiles&>(*layer) : files);
  FakeSystem system;
  redirectAndInterpret(system, watched);
  PcVideo video;
  FakeKeyboard keyboard;
  NoScreen screen;
  Platform platform{watched, system, video, keyboard, screen};
  HostRun run;
  {
    Runtime runtime(platform);
    TrapWitness witness(watched);
    runMorval(runtime);
    HostNames names = namesOnHost();
    OperatorOutput out{[&](const std::string& line) { run.said.push_back(line); },
                       [](const std::string&) { return true; }, false};
    run.status = reportRunEnd({watched,
                               witness,
                               names,
                               layer.get(),
                               GlyphEncoding::cp437Bytes(),
                               false,
                               false,
                               "",
                               true,
                               {}},
                              out);
  }
  run.printed = system.standardOutput;
  if (layer) run.planned = layer->changes();
  if (after) *after = filesOf(files);
  return run;
}

}  // namespace morval::fuzz
