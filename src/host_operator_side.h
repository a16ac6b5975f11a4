// What every host tells the operator beside the DOS program's screen: the
// answer to --help, --version or an unknown option, and once a run is over
// its warnings, the cause of a failure, a trial's report, the summary line,
// and the exit status. The host gives the ways out (its standard error and
// output) and the host names of DOS paths; the rest is the same everywhere.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host_machine_options.h"
#include "operator_hints.h"
#include "platform/bios_keyboard.h"
#include "platform/copy_notes.h"
#include "platform/copy_on_write_files.h"
#include "platform/glyph_encoding.h"
#include "platform/platform.h"
#include "platform/screen_renderer.h"
#include "platform/watched_files.h"
#include "updater/failure_cause.h"

namespace morval {

// The files a run works on: the host's own, under a copy-on-write layer on
// a trial (--dry-run), watched so that a failure's cause can name its call.
template <class HostFilesType>
struct RunFiles {
  template <class Environment>
  RunFiles(const Environment& environment, bool trialRun)
      : host(environment),
        trial(trialRun ? std::make_unique<CopyOnWriteFiles>(host, writeCheck()) : nullptr),
        watched(trial ? static_cast<DosFiles&>(*trial) : host) {
    if (trial) host.makeNoLockFile();
  }

  HostFilesType host;
  std::unique_ptr<CopyOnWriteFiles> trial;
  WatchedFiles watched;

 private:
  // A host that can tell whether a file may be written fails a trial as
  // the real run would fail.
  CopyOnWriteFiles::WriteCheck writeCheck() {
    if constexpr (requires { host.mayWrite(std::string(), true); })
      return [this](const std::string& path, bool newName) { return host.mayWrite(path, newName); };
    else
      return {};
  }
};

// The machine of a run on the host's terminal or console session, or with
// no keys and no screen when neither handle is one: no key ever waits.
template <class Session>
Platform machineOn(DosFiles& files, DosSystem& system, PcVideo& video,
                   const std::unique_ptr<Session>& session) {
  static NoKeys noKeys;
  static NoScreen noScreen;
  return Platform{files, system, video, session ? session->keyboard() : noKeys,
                  session ? session->screen() : noScreen};
}

struct OperatorOutput {
  // One line on standard error; "morval: " and the line end are added.
  std::function<void(const std::string& line)> say;
  // Bytes on standard output, after whatever the run printed there.
  std::function<void(const std::string& bytes)> print;
  // Whether standard error is a terminal (the summary line goes there
  // either way, so that a log tells each run's outcome).
  bool errorsOnTerminal = false;
};

// The options that end the program before a run: their exit status, or
// nothing when the run goes ahead.
std::optional<int> answerOptions(const HostOptions& options, const OperatorOutput& out);

// Notes, when the trap takes an error, the file call that raised it, before
// the help screen's own calls come after it. One for a run.
class TrapWitness {
 public:
  explicit TrapWitness(WatchedFiles& files);
  ~TrapWitness();
  TrapWitness(const TrapWitness&) = delete;
  TrapWitness& operator=(const TrapWitness&) = delete;

  const FileCall& callBeforeTrap() const { return call_; }
  const std::string& readBeforeTrap() const { return read_; }

 private:
  FileCall call_;
  std::string read_;
};

// The drive a DOS path names: the current one when it names none.
int dosDriveOf(const std::string& dosPath, DosFiles& files);

// "drive C: is /srv/bbs", for the cause line.
std::string driveMappingLine(int drive, const std::string& hostRoot);

// How a trial's report is written: in the operator's character set, with
// the line ends of the output it follows.
struct ReportForm {
  GlyphEncoding encoding = GlyphEncoding::utf8();
  std::string lineEnd = "\n";
};

struct RunEndFacts {
  WatchedFiles& files;
  const TrapWitness& witness;
  HostNames names;
  CopyOnWriteFiles* trial = nullptr;  // a --dry-run's layer
  GlyphEncoding outputEncoding = GlyphEncoding::cp437Bytes();
  bool dosExit = false;  // MORVAL_EXIT=dos
  // --json: the run's record follows on standard output, on a line of its
  // own after whatever the program wrote there.
  bool json = false;
  std::string hostDirectory;        // where the run was, for the record
  bool outputEndsLine = true;       // the program's own output ended a line
  std::vector<CopyNote> copyNotes;  // what the host's copies over files found
  // A trial's report: the output's own set and LF line ends unless given.
  std::optional<ReportForm> report = std::nullopt;
  HintFacts hints = {};        // what the host knows of the command line
  bool lockWaitEnded = false;  // the operator ended the wait for the area (Ctrl-C)
};

// The cause line of a run that ended on the help screen or the fatal
// report; nothing for one that completed. Returns whether another program
// was in the way.
bool tellWhyTheRunFailed(const RunEndFacts& facts, const OperatorOutput& out);

// Tells the operator how the run that just ended went; returns the exit
// status.
int reportRunEnd(const RunEndFacts& facts, const OperatorOutput& out);

}  // namespace morval
