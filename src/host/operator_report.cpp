#include "host/operator_report.h"

#include <map>

#include "host/json_record.h"
#include "host/operator_hints.h"
#include "platform/archive_description.h"
#include "services/error_trap.h"
#include "services/operator_notes.h"
#include "updater/summary_report.h"

namespace morval {

namespace {

std::string dosDirectory(DosFiles& files) {
  int drive = files.currentDrive();
  DosResult<std::string> here = files.currentDirectory(drive);
  return std::string(1, static_cast<char>('A' + drive)) + ":\\" + (here.ok() ? here.value : "");
}

// The area by its host path, so that a log of many runs tells them apart;
// by its DOS path where the host cannot name it.
std::string areaName(const RunEndFacts& facts) {
  std::string dos = dosDirectory(facts.files);
  std::string host = facts.names.hostPath ? facts.names.hostPath(dos) : "";
  return host.empty() ? dos : host;
}

bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The list as the trial met it and as each copy over it would have left it.
// A sync's copy over the list comes first; the clean-up's and the header's
// are told against the list it left.
std::vector<std::string> trialReportOf(CopyOnWriteFiles& trial, const RunSummary& summary,
                                       bool synced) {
  ListVersions versions;
  std::optional<std::string> list;
  std::optional<std::string> afterSync;
  for (const CopyOnWriteFiles::Replacement& copy : trial.replacements()) {
    if (synced && !afterSync) {
      afterSync = copy.bytes;
      continue;
    }
    if (endsWith(copy.source, "BUILD.ZK")) versions.afterCleanup = copy.bytes;
    versions.afterHeader = copy.bytes;
    list = copy.destination;
  }
  if (!list) return {};
  versions.before = afterSync ? *afterSync : trial.bytesBelow(*list).value_or("");
  return trialReport(versions, summary);
}

void printLines(const std::vector<std::string>& lines, const ReportForm& form,
                const OperatorOutput& out) {
  std::string report;
  for (const std::string& line : lines) report += form.encoding.text(line) + form.lineEnd;
  if (!report.empty()) out.print(report);
}

// A failure at MORVAL.CFG is where command-line mistakes show; a MORVAL.CFG
// in the current directory is a hint only when it is not the one looked for.
HintFacts hintFacts(const RunEndFacts& facts, const FailureFacts& failure) {
  HintFacts hints = facts.hints;
  hints.configFailed = failure.step.step == RunStep::readingConfig;
  if (hints.configInCurrentDirectory && facts.names.hostPath)
    hints.configInCurrentDirectory =
        facts.names.hostPath(failure.step.dosPath) != facts.names.hostPath("MORVAL.CFG");
  return hints;
}

constexpr const char* kFailedTrialLine =
    "Trial run: nothing was written. A real run would fail the same way.";

// A list replaced under one of its names: the others still hold the old
// list, which the sysop may not expect.
void warnOfOtherNames(const RunEndFacts& facts) {
  for (const CopyNote& note : facts.copyNotes) {
    if (note.kind != CopyNote::Kind::otherNamesKeepOld) continue;
    std::string hostPath = facts.names.hostPath ? facts.names.hostPath(note.dosPath) : "";
    std::string others =
        note.names == 2 ? "name keeps" : std::to_string(note.names - 1) + " names keep";
    warnOperator(note.dosPath + (hostPath.empty() ? "" : " (" + hostPath + ")") + " had " +
                 std::to_string(note.names) +
                 " names (hard links); it was updated under this name only, and the other " +
                 others + " the old list (MORVAL_HARD_LINKS=refuse keeps such a list as it is)");
  }
}

bool foundAfterFailure(const CopyNote& note) {
  return note.kind == CopyNote::Kind::putBackAfterFailure ||
         note.kind == CopyNote::Kind::notPutBackAfterFailure;
}

// A failed run put back what another program wrote into the list it had
// replaced: the run's own cause is another, so a warning tells it.
void warnOfListsPutBack(const RunEndFacts& facts) {
  for (const CopyNote& note : facts.copyNotes)
    if (foundAfterFailure(note)) warnOperator(describeListChange(note));
}

// The host's own reason for refusing the copy the trap took its error in.
std::optional<CopyNote> hostRefusalOf(const RunEndFacts& facts, const FileCall& call) {
  if (call.kind != FileCall::Kind::copy || call.status.ok()) return std::nullopt;
  for (auto note = facts.copyNotes.rbegin(); note != facts.copyNotes.rend(); ++note)
    if (note->kind != CopyNote::Kind::otherNamesKeepOld && !foundAfterFailure(*note) &&
        note->dosPath == call.path)
      return *note;
  return std::nullopt;
}

// The size of a file as a read of it finds it; nothing when it cannot be
// read.
std::optional<long long> bytesIn(DosFiles& files, const std::string& dosPath) {
  DosResult<std::uint16_t> file = files.open(dosPath, 0);
  if (!file.ok()) return std::nullopt;
  std::vector<std::uint8_t> block(32768);
  long long bytes = 0;
  for (;;) {
    DosResult<std::uint16_t> got =
        files.read(file.value, block.data(), static_cast<std::uint16_t>(block.size()));
    if (!got.ok()) break;
    if (got.value == 0) {
      (void)files.close(file.value);
      return bytes;
    }
    bytes += got.value;
  }
  (void)files.close(file.value);
  return std::nullopt;
}

// What the cause line adds of the work files a failed run leaves in place
// (BUILD.ZK or MORVAL.TMP): each with its size, and that the sysop may
// remove it. A trial leaves none.
std::string workFilesLeft(const RunEndFacts& facts) {
  std::string note;
  if (facts.trial != nullptr) return note;
  for (const std::string& dosPath : facts.files.writtenFiles())
    if (std::optional<long long> bytes = bytesIn(facts.files, dosPath))
      note += "; the work file " + shownDosText(facts.names, dosPath) + " is left with " +
              byteCount(*bytes) + " and may be removed";
  return note;
}

// The copies the run made that stand at their names: none for a trial,
// whose copies stay in memory.
std::map<std::string, std::string> copiesStandingOver(const RunEndFacts& facts) {
  if (facts.trial) return {};
  return facts.files.copiedOver();
}

FailureFacts failureFacts(const RunEndFacts& facts) {
  const FileCall& call = facts.witness.callBeforeTrap();
  return {trappedError(),
          *trappedStep(),
          call,
          facts.witness.readBeforeTrap(),
          hostRefusalOf(facts, call),
          facts.lockWaitEnded,
          copiesStandingOver(facts)};
}

// The cause line of a run that did not complete, and whether it failed
// because another program was in the way.
struct RunEndCause {
  std::optional<std::string> line;
  bool inTheWay = false;
};

RunEndCause causeOfRunEnd(const RunEndFacts& facts, RunEnd end) {
  if (trappedStep()) {
    FailureFacts failure = failureFacts(facts);
    std::string line = describeFailure(failure, facts.files, facts.names);
    bool inTheWay = anotherProgramInTheWay(failure, facts.files);
    return {line + workFilesLeft(facts), inTheWay};
  }
  if (end == RunEnd::fatal)
    return {currentError() != 0
                ? "the run ended with the fatal report \"" + errorText(currentError()) + "\""
                : "the DOS version this run was given (MORVAL_DOS_VERSION) is below 2",
            false};
  return {};
}

}  // namespace

std::optional<int> answerOptions(const HostOptions& options, const OperatorOutput& out) {
  if (options.wrong) {
    out.say(options.wrong->line);
    if (options.wrong->unknown)
      if (std::optional<std::string> hint = optionHint(options.wrong->word))
        out.say("hint: " + *hint);
    return kExitUsage;
  }
  if (options.help || options.version) {
    // As GNU programs do, a help that did not reach its reader fails.
    if (out.print(options.help ? usageText() : versionText())) return kExitCompleted;
    out.say(std::string("writing standard output failed: the ") +
            (options.help ? "help" : "version") + " did not go out whole");
    return kExitHelpScreen;
  }
  if (options.sync && !kArchivesReadable) {
    out.say("--sync is not available in this build (it was built without libarchive)");
    return kExitUsage;
  }
  if (options.prune && !options.sync) {
    out.say("--prune goes with --sync (try morval --help)");
    return kExitUsage;
  }
  if (options.sync && options.check) {
    out.say("--sync and --check are runs of their own: check first, then sync");
    return kExitUsage;
  }
  for (const std::string& warning : optionWarnings(options)) out.say(warning);
  return std::nullopt;
}

std::vector<std::string> causeLines(const std::string& cause) {
  std::vector<std::string> lines;
  std::string rest = cause;
  while (rest.size() > kLongestCauseLine) {
    std::size_t cut = rest.rfind("; ", kLongestCauseLine);
    if (cut == std::string::npos || cut < kLongestCauseLine / 4) break;
    lines.push_back(rest.substr(0, cut));
    rest = rest.substr(cut + 2);
  }
  lines.push_back(rest);
  return lines;
}

ToldCause tellWhyTheRunFailed(const RunEndFacts& facts, const OperatorOutput& out) {
  RunEndCause cause = causeOfRunEnd(facts, howRunEnded());
  if (cause.line)
    for (const std::string& line : causeLines(*cause.line)) out.say(line);
  return {cause.line, cause.inTheWay};
}

int reportAreaNotListed(const RunEndFacts& facts, DosStatus listed, const OperatorOutput& out) {
  bool inTheWay = listed.error == dos::kAccessDenied && !facts.names.areaRefusal;
  std::string cause = "the files of " + facts.hostDirectory + " could not be listed (DOS error " +
                      std::to_string(listed.extendedError()) +
                      (facts.names.areaRefusal ? ": " + *facts.names.areaRefusal : std::string()) +
                      "); nothing was synced or written";
  out.say(cause);
  int status = inTheWay ? kExitInTheWay : kExitHelpScreen;
  if (facts.json) {
    RunRecord record{facts.hostDirectory, outcomeOfStatus(status), facts.dosExit ? 0 : status,
                     std::nullopt,        facts.trial != nullptr,  cause,
                     operatorWarnings()};
    out.print(jsonLine(recordJson(record)) + "\n");
  }
  return facts.dosExit ? kExitCompleted : status;
}

int reportRunEnd(const RunEndFacts& facts, const OperatorOutput& out) {
  warnOfOtherNames(facts);
  warnOfListsPutBack(facts);
  for (const std::string& line : operatorWarnings()) out.say(line);
  RunEnd end = howRunEnded();
  RunEndCause cause = causeOfRunEnd(facts, end);
  if (cause.line)
    for (const std::string& line : causeLines(*cause.line)) out.say(line);
  if (trappedStep())
    for (const std::string& hint : hintsAfterFailure(hintFacts(facts, failureFacts(facts))))
      out.say("hint: " + hint);
  ReportForm report = facts.report.value_or(ReportForm{facts.outputEncoding, "\n"});
  bool synced = facts.sync && facts.sync->ran && !facts.sync->diff.empty();
  if (facts.sync && facts.sync->ran) {
    if (!facts.json)
      for (const std::string& line : syncLines(*facts.sync, facts.trial != nullptr)) out.say(line);
    if (facts.trial && !facts.json) {
      std::string diff;
      for (const std::string& line : facts.sync->diff)
        diff += report.encoding.text(line) + report.lineEnd;
      out.print(diff);
    }
  }
  std::optional<RunSummary> summary;
  if (end == RunEnd::completed) summary = runSummary();
  std::vector<std::string> trialLines;
  if (facts.trial)
    trialLines = summary ? trialReportOf(*facts.trial, *summary, synced)
                         : std::vector<std::string>{kFailedTrialLine};
  // A --json run's record carries the summary and the trial's report;
  // standard output holds the record alone.
  if (!facts.json) printLines(trialLines, report, out);
  if (summary && !facts.json)
    out.say(summaryLine(*summary, areaName(facts), facts.trial != nullptr));
  int status = exitStatusOf(end, cause.inTheWay, false);
  if (facts.json) {
    RunRecord record{facts.hostDirectory,
                     outcomeOfStatus(status),
                     exitStatusOf(end, cause.inTheWay, facts.dosExit),
                     summary,
                     facts.trial != nullptr,
                     cause.line,
                     operatorWarnings(),
                     facts.dosOutput,
                     trialLines};
    if (facts.sync && facts.sync->ran) record.sync = *facts.sync;
    out.print((facts.outputEndsLine ? "" : "\n") + jsonLine(recordJson(record)) + "\n");
  }
  return exitStatusOf(end, cause.inTheWay, facts.dosExit);
}

}  // namespace morval
