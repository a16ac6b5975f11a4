#include "host_operator_side.h"

#include "operator_hints.h"
#include "platform/dos_names.h"
#include "services/error_trap.h"
#include "services/operator_notes.h"
#include "updater/run_report.h"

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
void printTrialReport(CopyOnWriteFiles& trial, const RunSummary& summary, const ReportForm& form,
                      const OperatorOutput& out) {
  ListVersions versions;
  std::optional<std::string> list;
  for (const CopyOnWriteFiles::Replacement& copy : trial.replacements()) {
    if (endsWith(copy.source, "BUILD.ZK")) versions.afterCleanup = copy.bytes;
    versions.afterHeader = copy.bytes;
    list = copy.destination;
  }
  if (!list) return;
  versions.before = trial.bytesBelow(*list).value_or("");
  std::string report;
  for (const std::string& line : trialReport(versions, summary))
    report += form.encoding.text(line) + form.lineEnd;
  out.print(report);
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

FailureFacts failureFacts(const RunEndFacts& facts) {
  return {trappedError(), *trappedStep(), facts.witness.callBeforeTrap(),
          facts.witness.readBeforeTrap()};
}

}  // namespace

int dosDriveOf(const std::string& dosPath, DosFiles& files) {
  int drive = splitDosPath(dosPath).drive;
  return drive < 0 ? files.currentDrive() : drive;
}

DosPlace dosPlaceOf(const std::string& dosPath, DosFiles& files) {
  DosPath split = splitDosPath(dosPath);
  DosPlace place;
  place.drive = dosDriveOf(dosPath, files);
  DosResult<std::string> here{"", {}};
  if (!split.fromRoot) here = files.currentDirectory(place.drive);
  place.parts = partsBelowRoot(split, here.ok() ? here.value : "");
  return place;
}

std::string driveMappingLine(int drive, const std::string& hostRoot) {
  return "drive " + std::string(1, static_cast<char>('A' + drive)) + ": is " + hostRoot;
}

std::optional<int> answerOptions(const HostOptions& options, const OperatorOutput& out) {
  if (options.wrong) {
    out.say("unknown option " + *options.wrong + " (try morval --help)");
    if (std::optional<std::string> hint = optionHint(*options.wrong)) out.say("hint: " + *hint);
    return kExitUsage;
  }
  if (options.help || options.version) {
    out.print(options.help ? usageText() : versionText());
    return kExitCompleted;
  }
  return std::nullopt;
}

TrapWitness::TrapWitness(WatchedFiles& files) {
  setTrapObserver([this, &files] {
    call_ = files.lastCall();
    read_ = files.lastReadPath();
  });
}

TrapWitness::~TrapWitness() { setTrapObserver(nullptr); }

int reportRunEnd(const RunEndFacts& facts, const OperatorOutput& out) {
  for (const std::string& line : operatorWarnings()) out.say(line);
  RunEnd end = howRunEnded();
  bool inTheWay = false;
  if (trappedStep()) {
    FailureFacts failure = failureFacts(facts);
    out.say(describeFailure(failure, facts.files, facts.names));
    inTheWay = anotherProgramInTheWay(failure, facts.files);
    for (const std::string& hint : hintsAfterFailure(hintFacts(facts, failure)))
      out.say("hint: " + hint);
  }
  if (end == RunEnd::fatal && !trappedStep())
    out.say(currentError() != 0
                ? "the run ended with the fatal report \"" + errorText(currentError()) + "\""
                : "the DOS version this run was given (MORVAL_DOS_VERSION) is below 2");
  if (facts.trial && !(end == RunEnd::completed && runSummary()))
    out.print(facts.report.encoding.text(kFailedTrialLine) + facts.report.lineEnd);
  if (end == RunEnd::completed && runSummary()) {
    if (facts.trial) printTrialReport(*facts.trial, *runSummary(), facts.report, out);
    out.say(summaryLine(*runSummary(), areaName(facts), facts.trial != nullptr));
  }
  return exitStatusOf(end, inTheWay, facts.dosExit);
}

}  // namespace morval
