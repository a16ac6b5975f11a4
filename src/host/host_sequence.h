// The steps of the program on a host, written once for every host: a run
// of one area, a check (--check) and a run over many areas. A host gives
// only what differs, as the members of a class of its own that satisfies
// SequenceHost below (host_main-posix.cpp, host_main-win32.cpp).
#pragma once

#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/assembly_pieces.h"
#include "host/check_report.h"
#include "host/many_areas.h"
#include "host/operator_hints.h"
#include "host/operator_report.h"
#include "host/options.h"
#include "host/shown_text.h"
#include "platform/cp437.h"
#include "platform/host_settings.h"
#include "platform/pc_video.h"
#include "platform/platform.h"
#include "services/operator_notes.h"
#include "services/runtime.h"
#include "services/seq_file.h"
#include "updater/failure_cause.h"
#include "updater/list_check.h"
#include "updater/list_sync.h"
#include "updater/program_flow.h"

namespace morval {

// The host's own text of a path, as its file layer gives a drive's root.
template <class Files>
using HostPathText = typename decltype(std::declval<const Files&>().driveRoot(0))::value_type;

// What a host gives the steps below.
template <class Host>
concept SequenceHost = requires(Host& host, typename Host::Environment& environment,
                                typename Host::System& system, typename Host::Files& hostFiles,
                                RunFiles<typename Host::Files>& run, WatchedFiles& files,
                                std::unique_ptr<typename Host::Session>& session, PcVideo& video,
                                KeysUntilGivenUp& keys, const std::string& text,
                                const HostPathText<typename Host::Files>& hostText,
                                const std::vector<std::string>& arguments, const AreaNote& note,
                                const OperatorOutput& out) {
  // Its file layer, screen session, environment and DOS system.
  typename Host::Files;
  typename Host::Session;
  typename Host::Environment;
  typename Host::System;
  // The command line's options.
  { host.options() } -> std::same_as<const HostOptions&>;
  // How our lines reach the operator.
  { host.output() } -> std::same_as<OperatorOutput>;
  // The signals and character set each kind of run sets up first.
  host.beforeRun();
  host.beforeCheck();
  host.beforeBoard();
  // The process's environment, and it without COMSPEC.
  { host.environment() } -> std::same_as<typename Host::Environment>;
  host.leaveOutComspec(environment);
  // A setting's value ("" when unset).
  { host.setting(environment, text) } -> std::convertible_to<std::string>;
  // The display the environment asks for.
  { host.videoSetting(environment) } -> std::same_as<VideoSetting>;
  // The screen session of a run; none when there is no screen.
  { host.openSession(video, environment) } -> std::same_as<std::unique_ptr<typename Host::Session>>;
  // The DOS system of a run on its files and session.
  { host.makeSystem(environment, files, session) } -> std::same_as<typename Host::System>;
  // The form of standard output, set on the system; that of lines added after the run.
  { host.setOutputForm(system, environment) } -> std::same_as<GlyphEncoding>;
  // How a wait for the area is said and ended by a key.
  host.watchLockWait(hostFiles, keys, true);
  // What the operator is warned of before the run.
  host.warnBeforeRun(environment);
  // A key wait's prompt shown where the operator sees it.
  host.showPrompt(text);
  // What went wrong on the way out of the run.
  host.afterRun(system);
  // The host names of DOS paths, for the cause lines.
  { host.namesOf(run) } -> std::same_as<HostNames>;
  // The host's text of a path as UTF-8.
  { host.textOf(hostText) } -> std::same_as<std::string>;
  // Whether the exit status is the DOS program's own.
  { host.dosExit(environment) } -> std::same_as<bool>;
  // The host's current directory.
  { host.currentDirectory() } -> std::same_as<std::string>;
  // A trial report's form; none for the DOS program's own.
  { host.reportForm() } -> std::same_as<std::optional<ReportForm>>;
  // What the hints after a failure are drawn from.
  { host.hintsOf(environment) } -> std::same_as<HintFacts>;
  // A line of ours as standard output shows it.
  { host.lineForOutput() } -> std::convertible_to<std::function<std::string(const std::string&)>>;
  // The text of a list of areas that is not UTF-8.
  { host.legacyText() } -> std::convertible_to<LegacyText>;
  // Whether standard output is a terminal.
  { host.outputIsTerminal() } -> std::same_as<bool>;
  // The run of one area in its directory, as a child.
  { host.runArea(text, arguments, note) } -> std::same_as<ChildEnd>;
  // Where the board's lines and progress go, and what stops it.
  { host.boardOutput(out, environment) } -> std::same_as<BoardOutput>;
  { host.boardStop() } -> std::same_as<BoardStop>;
  // The host's own warnings of settings.
  { host.otherSettingWarnings(environment) } -> std::convertible_to<std::vector<std::string>>;
};

// The host names every host gives the same way: the file a DOS path leads
// to, as the file layer resolves it, the drive's directory, and why the
// host refused the area, if it did. host.textOf turns the host's own text
// of a directory into UTF-8.
template <SequenceHost Host>
HostNames namesOnHost(Host& host, RunFiles<typename Host::Files>& run) {
  HostNames names;
  names.hostPath = [&run, &typed = host.options().dosWords](const std::string& dosPath) {
    return spelledAsTyped(run.host.hostPathOf(dosPath), typed);
  };
  names.driveMapping = [&host, &run](const std::string& dosPath) {
    int drive = dosDriveOf(dosPath, run.watched);
    auto root = run.host.driveRoot(drive);
    return root ? driveMappingLine(drive, host.textOf(*root)) : std::string();
  };
  names.areaRefusal = run.host.areaRefusal();
  names.areaHolder = run.host.areaHolder();
  return names;
}

// What a --sync is asked besides the area's files, from the settings.
template <class Host, class Environment>
SyncRequest syncRequestOf(Host& host, const Environment& environment) {
  SyncRequest request;
  request.alsoLeftOut = checkIgnoreNames(host.setting(environment, "MORVAL_CHECK_IGNORE"));
  request.prune = host.options().prune;
  if (std::optional<std::size_t> lines =
          parseDescriptionLines(host.setting(environment, "MORVAL_SYNC_LINES")))
    request.mostDescriptionLines = *lines;
  request.noDescription = cp437OfSetting(host.setting(environment, "MORVAL_SYNC_NO_DESCRIPTION"));
  return request;
}

// One area: the files, the display, the session and the system made into
// a machine, the program run on it, and the operator told how it went.
template <SequenceHost Host>
int runAreaOnHost(Host& host, const OperatorOutput& out) {
  const HostOptions& options = host.options();
  host.beforeRun();
  auto environment = host.environment();
  // A trial's copies and deletes must stay in memory: the built-in
  // interpreter does them there, a host program would do them for real.
  if (options.trial) host.leaveOutComspec(environment);
  RunFiles<typename Host::Files> run(environment, options.trial ? FilesUse::trial : FilesUse::run);
  WatchedFiles& files = run.watched;

  VideoSetting display = host.videoSetting(environment);
  PcVideo video(display.adapter, display.mode, display.rows);
  std::unique_ptr<typename Host::Session> session = host.openSession(video, environment);
  auto system = host.makeSystem(environment, files, session);
  // The form of the lines added to standard output after the run.
  GlyphEncoding addedEncoding = host.setOutputForm(system, environment);
  if (options.quiet) system.leaveLinesOffRedirectedOutput();
  if (options.json && !options.quiet) system.keepLinesOfRedirectedOutput();

  Platform plain = machineOn(files, system, video, session);
  KeysUntilGivenUp keys(plain.keyboard);
  Platform machine{files, system, video, keys, plain.screen};
  // A wait for the area that lasts may be said, and ended by a key.
  host.watchLockWait(run.host, keys, session != nullptr);
  Runtime runtime(machine);
  TrapWitness witness(files);
  host.warnBeforeRun(environment);
  if (options.configFileGiven) warnOperator(configFileNote(options));
  // A key wait with the screen lines elsewhere would look like a hang; and
  // the run, which writes nothing more, closes its files as its end would
  // and frees the area before it.
  setPromptObserver([&host, &run](const std::string& prompt) {
    closeAll();
    run.host.letGoOfArea();
    host.showPrompt(prompt);
  });
  std::optional<ListSync> sync;
  DosStatus listed;
  if (options.sync) {
    sync = ListSync{syncRequestOf(host, environment), {}};
    DosResult<std::vector<AreaFile>> area = run.host.filesInArea();
    sync->request.area = std::move(area.value);
    listed = area.status;
  }
  if (listed.ok()) runMorval(runtime, sync ? &*sync : nullptr);
  session.reset();        // the screen is given back before the operator's lines
  host.afterRun(system);  // what went wrong on the way out

  HostNames names = host.namesOf(run);
  RunEndFacts facts{files,
                    witness,
                    names,
                    run.trial.get(),
                    addedEncoding,
                    host.dosExit(environment),
                    options.json,
                    host.currentDirectory(),
                    system.standardOutputEndsLine(),
                    run.host.copyNotes(),
                    host.reportForm(),
                    host.hintsOf(environment),
                    keys.givenUp(),
                    sync ? &sync->outcome : nullptr};
  if (options.json && !options.quiet) facts.dosOutput = cp437TextToUtf8(system.keptLines());
  if (!listed.ok()) return reportAreaNotListed(facts, listed, out);
  return reportRunEnd(facts, out);
}

// --check: the configuration and the list read as a run reads them, on
// files that keep every write in memory, with no command interpreter but
// the built-in one and no screen; then the area's own files.
template <SequenceHost Host>
int checkAreaOnHost(Host& host, const OperatorOutput& out) {
  host.beforeCheck();
  auto environment = host.environment();
  host.leaveOutComspec(environment);
  RunFiles<typename Host::Files> run(environment, FilesUse::check);
  WatchedFiles& files = run.watched;

  VideoSetting display = host.videoSetting(environment);
  PcVideo video(display.adapter, display.mode, display.rows);
  std::unique_ptr<typename Host::Session> noSession;
  auto system = host.makeSystem(environment, files, noSession);
  // The check's report is its output: what the DOS side prints (a command's
  // "File not found") stays off a redirected standard output.
  system.leaveLinesOffRedirectedOutput();
  Platform plain = machineOn(files, system, video, noSession);
  KeysUntilGivenUp keys(plain.keyboard);
  Platform machine{files, system, video, keys, plain.screen};
  host.watchLockWait(run.host, keys, false);  // a wait that lasts is said as a run's
  Runtime runtime(machine);
  TrapWitness witness(files);
  ListReading reading;
  runListCheck(runtime, reading);
  run.trial->forgetChanges();  // the reading holds what the check needs of its passes

  HostNames names = host.namesOf(run);
  std::string area = host.currentDirectory();
  // Only the cause line of a failure is told from these; the work files
  // a failed check wrote are in memory, and none is left in the area.
  RunEndFacts ended{.files = files,
                    .witness = witness,
                    .names = names,
                    .trial = run.trial.get(),
                    .hostDirectory = area,
                    .copyNotes = {},
                    .lockWaitEnded = keys.givenUp()};
  AreaCheckFacts facts{ended,
                       reading,
                       run.host,
                       area,
                       names.hostPath("ZKFILES.BBS"),
                       names.hostPath(reading.configPath),
                       checkIgnoreNames(host.setting(environment, "MORVAL_CHECK_IGNORE")),
                       host.options().json,
                       host.lineForOutput()};
  return reportAreaCheck(facts, out);
}

// Many areas: each is a run of morval itself in its directory, made by
// the host; the board tells each and their total.
template <SequenceHost Host>
int runAreasOnHost(Host& host, const OperatorOutput& out) {
  host.beforeBoard();
  const HostOptions& options = host.options();
  std::string problem;
  std::optional<std::vector<std::string>> areas = namedAreas(options, host.legacyText(), problem);
  if (!areas) {
    out.say(problem);
    return kExitUsage;
  }
  if (areas->empty()) {
    out.say(noAreasLine(options));
    return kExitFatal;
  }
  BoardRequest request = boardRequestOf(options, std::move(*areas), host.outputIsTerminal());
  std::vector<std::string> arguments = areaRunOptions(options, request.forwardDosLines);
  BoardOutput board = host.boardOutput(out, host.environment());
  board.reportLine = host.lineForOutput();
  return runBoard(
      request,
      [&](const std::string& area, const AreaNote& note) {
        return host.runArea(area, arguments, note);
      },
      board, host.boardStop());
}

// A setting whose value this program does not take is said, then ignored.
template <SequenceHost Host>
void warnOfSettings(Host& host, const OperatorOutput& out) {
  auto environment = host.environment();
  for (const CheckedSetting& setting : checkedSettings())
    if (std::optional<std::string> warning =
            settingWarning(setting, host.setting(environment, setting.name)))
      out.say(*warning);
  for (const std::string& warning : host.otherSettingWarnings(environment)) out.say(warning);
}

// The whole program: the options that end it first, then a check, a run
// over many areas or a run of one.
template <SequenceHost Host>
int runOnHost(Host& host) {
  const HostOptions& options = host.options();
  OperatorOutput out = host.output();
  // Every line the operator is told shows the control characters of the
  // names in it (the cause, the warnings, the lines of each area).
  out.say = [say = out.say, terminal = out.errorsOnTerminal](const std::string& line) {
    say(withControlsShown(line, terminal));
  };
  if (std::optional<int> answered = answerOptions(options, out)) return *answered;
  warnOfSettings(host, out);
  if (options.check && !options.manyAreas()) return checkAreaOnHost(host, out);
  if (options.manyAreas()) return runAreasOnHost(host, out);
  return runAreaOnHost(host, out);
}

}  // namespace morval
