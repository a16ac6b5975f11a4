// What every host tells the operator beside the DOS program's screen: the
// answer to --help, --version or an unknown option, and once a run is over
// its warnings, the cause of a failure, a trial's report, the summary line,
// and the exit status. The host gives the ways out (its standard error and
// output) and the host names of DOS paths; the rest is the same everywhere.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/assembly_pieces.h"
#include "host/operator_hints.h"
#include "host/options.h"
#include "platform/copy_notes.h"
#include "platform/copy_on_write_files.h"
#include "platform/glyph_encoding.h"
#include "platform/watched_files.h"
#include "updater/failure_cause.h"
#include "updater/list_sync.h"

namespace morval {

struct OperatorOutput {
  // One line on standard error; "morval: " and the line end are added.
  std::function<void(const std::string& line)> say;
  // Bytes on standard output, after whatever the run printed there;
  // false when they did not all go out (a full disk, a closed pipe).
  std::function<bool(const std::string& bytes)> print;
  // Whether standard error is a terminal (the summary line goes there
  // either way, so that a log tells each run's outcome).
  bool errorsOnTerminal = false;
  // Whether standard output is one.
  bool outputOnTerminal = false;
};

// The options that end the program before a run: their exit status, or
// nothing when the run goes ahead.
std::optional<int> answerOptions(const HostOptions& options, const OperatorOutput& out);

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
  HintFacts hints = {};               // what the host knows of the command line
  bool lockWaitEnded = false;         // the operator ended the wait for the area (Ctrl-C)
  const SyncOutcome* sync = nullptr;  // --sync: what it did
  std::optional<std::string> dosOutput = std::nullopt;  // the program's lines --json kept
};

// A cause as the operator's lines say it: one line of at most about
// kLongestCauseLine characters, cut after a "; ", and the further detail on
// the lines after it (each said as a line of its own, "morval: " before it).
constexpr std::size_t kLongestCauseLine = 160;
std::vector<std::string> causeLines(const std::string& cause);

// Tells the cause of a run that ended on the help screen or the fatal
// report (nothing for one that completed), and returns it whole (a long
// one is told in lines) and whether another program was in the way.
struct ToldCause {
  std::optional<std::string> line;
  bool inTheWay = false;
};
ToldCause tellWhyTheRunFailed(const RunEndFacts& facts, const OperatorOutput& out);

// A --sync whose area's files could not be listed: nothing was run. Tells
// the operator why; returns the exit status (4 when another run held the
// area).
int reportAreaNotListed(const RunEndFacts& facts, DosStatus listed, const OperatorOutput& out);

// Tells the operator how the run that just ended went; returns the exit
// status.
int reportRunEnd(const RunEndFacts& facts, const OperatorOutput& out);

}  // namespace morval
