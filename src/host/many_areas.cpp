#include "host/many_areas.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "host/area_list_text.h"
#include "host/check_report.h"
#include "host/operator_report.h"
#include "host/shown_text.h"
#include "platform/cp437.h"
#include "updater/summary_report.h"

namespace morval {

namespace {

bool isSkipped(std::string_view line) {
  return line.find_first_not_of(" \t") == std::string_view::npos || line.starts_with('#');
}

// A line in double quotes, as cmd and Explorer's "Copy as path" write a
// path with blanks, names what is between them.
std::string_view unquoted(std::string_view line) {
  if (line.size() >= 2 && line.front() == '"' && line.back() == '"')
    return line.substr(1, line.size() - 2);
  return line;
}

// An area's run ends its output with its record, on the last line.
struct SplitOutput {
  std::string dosOutput;
  std::optional<nlohmann::json> object;
};

// Splits at the last line break, leaving out one at the very end: "a\nb\n{}\n" gives "a\nb\n" and
// the object. If the last line is no JSON object, the whole output counts as DOS output.
SplitOutput splitOutput(const std::string& output) {
  std::string_view all(output);
  if (all.ends_with('\n')) all.remove_suffix(1);
  std::size_t lineStart = all.rfind('\n');
  lineStart = lineStart == std::string_view::npos ? 0 : lineStart + 1;
  // With false as the third argument, bad JSON gives a discarded value and not an exception, which
  // matters because a child that broke off may end in any text.
  nlohmann::json object = nlohmann::json::parse(all.substr(lineStart), nullptr, false);
  if (object.is_discarded() || !object.is_object()) return {output, std::nullopt};
  return {std::string(all.substr(0, lineStart)), std::move(object)};
}

// A run that gave no record: it was not started, or it ended before
// writing one.
RunRecord recordWithout(const ChildEnd& child) {
  RunRecord record;
  record.outcome = outcomeOfStatus(kExitFatal);
  if (!child.started) {
    // An area the system had no process for is busy: a later run may go.
    record.exitStatus = child.processLimit ? kExitInTheWay : kExitFatal;
    record.outcome = outcomeOfStatus(record.exitStatus);
    record.cause = child.notStarted;
  } else if (child.exited) {
    record.exitStatus = child.exitStatus == 0 ? kExitFatal : child.exitStatus;
    record.cause =
        "the run ended with exit status " + std::to_string(child.exitStatus) + " and no result";
  } else {
    record.exitStatus = kExitFatal;
    record.cause = "the run was ended by signal " + std::to_string(child.signal);
  }
  return record;
}

}  // namespace

std::vector<std::string> areaLinesOf(std::string_view text) {
  std::vector<std::string> areas;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!isSkipped(line)) areas.emplace_back(unquoted(line));
  }
  return areas;
}

// Why a file of area lines could not be opened, as far as its status tells.
std::string whyUnreadable(const std::string& name) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::file_status status = fs::status(fs::path(std::u8string(name.begin(), name.end())), error);
  if (status.type() == fs::file_type::not_found) return "it does not exist";
  if (status.type() == fs::file_type::directory) return "it is a directory, not a file";
  if (error) return "its directory may not be searched by this user";
  return "this user may not read it (its permissions forbid it)";
}

std::optional<std::vector<std::string>> namedAreas(const HostOptions& options,
                                                   const LegacyText& legacy, std::string& problem) {
  std::vector<std::string> areas = options.areas;
  if (!options.areasFrom) return areas;
  std::string text;
  if (*options.areasFrom == "-") {
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) text.append(buffer, n);
  } else {
    const std::string& name = *options.areasFrom;
    std::filesystem::path path(std::u8string(name.begin(), name.end()));
    std::error_code unseen;
    std::ifstream in(path, std::ios::binary);
    // A directory opens as a stream on POSIX and fails only when read.
    bool read = in && !std::filesystem::is_directory(path, unseen);
    try {
      if (read) text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (const std::ios_base::failure&) {
      read = false;
    }
    if (!read) {
      problem = "cannot read the list of areas " + name + ": " + whyUnreadable(name);
      return std::nullopt;
    }
  }
  for (std::string& area : areaLinesOf(areaListAsUtf8(text, legacy)))
    areas.push_back(std::move(area));
  return areas;
}

std::optional<std::string> whyNotAnArea(const std::filesystem::path& path) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::file_status status = fs::status(path, error);
  if (error == std::errc::too_many_symbolic_link_levels)
    return "is a loop of symbolic links, not a directory";
  if (status.type() == fs::file_type::not_found) {
    std::error_code unseen;
    if (fs::is_symlink(fs::symlink_status(path, unseen)))
      return "does not exist (a symbolic link to nothing)";
    return "does not exist";
  }
  if (error) return "cannot be looked at: " + error.message();
  if (status.type() != fs::file_type::directory) return "is not a directory";
  return std::nullopt;
}

std::string noAreasLine(const HostOptions& options) {
  if (!options.areasFrom) return "no areas: none was named";
  if (*options.areasFrom == "-") return "no areas: standard input names none";
  return "no areas: the list of areas " + *options.areasFrom + " names none";
}

BoardRequest boardRequestOf(const HostOptions& options, std::vector<std::string> areas,
                            bool outputIsTerminal) {
  BoardRequest request;
  request.areas = std::move(areas);
  request.jobs = options.jobs;
  // DOS lines are passed on only when standard output is no terminal and carries no JSON, as they
  // would break up the progress line or the records.
  request.forwardDosLines = !outputIsTerminal && !options.quiet && !options.json;
  request.json = options.json;
  return request;
}

std::vector<std::string> areaRunOptions(const HostOptions& options, bool forwardDosLines) {
  std::vector<std::string> words{"--json"};
  if (!forwardDosLines) words.emplace_back("--quiet");
  if (options.trial) words.emplace_back("--dry-run");
  if (options.check) words.emplace_back("--check");
  if (options.sync) words.emplace_back("--sync");
  if (options.prune) words.emplace_back("--prune");
  return words;
}

AreaEnd areaEndOf(const std::string& area, const ChildEnd& child) {
  AreaEnd end;
  end.area = area;
  SplitOutput split = child.started ? splitOutput(child.output) : SplitOutput{};
  std::optional<RunRecord> record = split.object ? recordOf(*split.object) : std::nullopt;
  end.record = record ? *record : recordWithout(child);
  end.object = record ? *split.object : recordJson(end.record);
  end.record.path = area;
  end.object["area"] = area;
  end.dosOutput = record ? split.dosOutput : child.output;
  return end;
}

std::vector<std::string> areaLines(const AreaEnd& end) {
  std::vector<std::string> lines;
  for (const std::string& warning : end.record.warnings) lines.push_back(end.area + ": " + warning);
  if (end.record.cause)
    for (const std::string& line : causeLines(*end.record.cause))  // as its single run tells it
      lines.push_back(end.area + ": " + line);
  else if (end.record.check)
    lines.push_back(end.area + ": " + end.record.outcome +
                    (end.record.findings > 0
                         ? ", " + plural(end.record.findings, "finding", "findings")
                         : std::string()));
  else if (end.record.summary)
    lines.push_back(
        end.area + ": " + summaryText(*end.record.summary, end.record.trial) +
        (end.record.sync
             ? "; " + syncCountsText(static_cast<long long>(end.record.sync->added.size()),
                                     static_cast<long long>(end.record.sync->corrected.size()),
                                     static_cast<long long>(end.record.sync->removed.size()))
             : std::string()));
  return lines;
}

void BoardTotals::add(const RunRecord& record) {
  ++areas;
  trial = trial || record.trial;
  check = check || record.check;
  if (record.sync) {
    sync = true;
    added += static_cast<long long>(record.sync->added.size());
    corrected += static_cast<long long>(record.sync->corrected.size());
    removed += static_cast<long long>(record.sync->removed.size());
  }
  if (record.check && record.outcome == "in step") {
    ++inStep;
    return;
  }
  if (record.check && record.outcome == "out of step") {
    ++outOfStep;
    if (!firstFailure) firstFailure = firstNotBusy = record.exitStatus;
    return;
  }
  if (record.outcome == "updated" && record.summary) {
    ++updated;
    files += record.summary->entryCount;
    bytes += record.summary->totalBytes;
    return;
  }
  record.outcome == "busy" ? ++busy : ++failed;
  if (!firstFailure) firstFailure = record.exitStatus;
  if (!firstNotBusy && record.exitStatus != kExitInTheWay) firstNotBusy = record.exitStatus;
}

// The first failure that was not kExitInTheWay decides, even if a busy area came before it. The
// busy status is returned only when no other failure was noted.
int BoardTotals::exitStatus() const {
  if (!firstFailure) return kExitCompleted;
  return firstNotBusy.value_or(*firstFailure);
}

std::string totalLine(const BoardTotals& totals) {
  if (totals.check)
    return plural(totals.areas, "area", "areas") + ": " + std::to_string(totals.inStep) +
           " in step, " + std::to_string(totals.outOfStep) + " out of step, " +
           std::to_string(totals.failed) + " failed, " + std::to_string(totals.busy) +
           " busy (check, nothing written)";
  return plural(totals.areas, "area", "areas") + ": " + std::to_string(totals.updated) +
         (totals.trial ? " would be updated, " : " updated, ") + std::to_string(totals.failed) +
         " failed, " + std::to_string(totals.busy) + " busy; " + grouped(totals.files) +
         (totals.files == 1 ? " file, " : " files, ") + grouped(totals.bytes) + " bytes" +
         (totals.sync ? "; " + syncCountsText(totals.added, totals.corrected, totals.removed)
                      : "") +
         (totals.trial ? " (trial run, nothing written)" : "");
}

nlohmann::json totalJson(const BoardTotals& totals) {
  nlohmann::json object = recordHead("board");
  object.update({{"check", totals.check},
                 {"trial", totals.trial},
                 {"areaCount", totals.areas},
                 {"updatedCount", totals.updated},
                 {"failedCount", totals.failed},
                 {"busyCount", totals.busy},
                 {"inStepCount", totals.inStep},
                 {"outOfStepCount", totals.outOfStep},
                 {"fileCount", totals.files},
                 {"byteCount", static_cast<long long>(totals.bytes)},
                 {"exitStatus", totals.exitStatus()}});
  if (totals.sync) {
    object["addedCount"] = totals.added;
    object["correctedCount"] = totals.corrected;
    object["removedCount"] = totals.removed;
  }
  return object;
}

void noteWaitLines(std::string& said, const AreaNote& note) {
  constexpr std::string_view kPrefix = "morval: ";
  for (std::size_t end; (end = said.find('\n')) != std::string::npos; said.erase(0, end + 1)) {
    std::string line = said.substr(0, end);
    std::erase(line, '\r');
    if (line.starts_with(kPrefix) && line.substr(kPrefix.size()).starts_with("waiting for "))
      note(line.substr(kPrefix.size()));
  }
}

std::string progressText(std::size_t number, std::size_t count, const std::string& area,
                         std::size_t width) {
  constexpr std::size_t kBarCells = 20;
  std::size_t filled = count == 0 ? 0 : (number - 1) * kBarCells / count;
  std::string bar = " [" + std::string(filled, '#') + std::string(kBarCells - filled, ' ') + "]";
  std::string head = "area " + std::to_string(number) + " of " + std::to_string(count) + ": ";
  std::size_t fixed = head.size() + bar.size() + 1;  // one column is kept free
  std::size_t room = width > fixed ? width - fixed : 0;
  std::string path = withControlsShown(area, true);  // the progress is on a terminal
  if (path.size() > room) path = room > 3 ? "..." + path.substr(path.size() - (room - 3)) : "";
  return head + path + bar;
}

// Blanks up to the width wipe what a longer text left behind, then the text is written again so
// that the cursor stands right after it. An empty text just clears the line and leaves the cursor
// at its start.
std::string progressBytes(const std::string& text, std::size_t width) {
  std::size_t columns = width > 1 ? width - 1 : 1;  // the last column would wrap the line
  std::string shown = text.substr(0, columns);
  std::string bytes = "\r" + shown + std::string(columns - shown.size(), ' ') + "\r";
  return text.empty() ? bytes : bytes + shown;
}

namespace {

// "waiting for another run in this area (pid 4321)" as the progress line
// has room for it: "waits for another run (pid 4321)".
std::string shortNote(const std::string& note) {
  constexpr std::string_view kWait = "waiting for another run in this area";
  if (!note.starts_with(kWait)) return note;
  std::string holder = note.substr(kWait.size());
  return "waits for another run" + holder.substr(0, holder.find(';'));
}

// The progress line of a board that was asked to stop.
constexpr std::string_view kStoppingNote = "stopping: the runs under way are asked to end";

using Clock = std::chrono::steady_clock;
// How often a board that may be asked to stop looks whether it was, and
// how long the runs under way are given to end after the signal.
constexpr auto kStopLook = std::chrono::milliseconds(50);
constexpr auto kStopGrace = std::chrono::seconds(10);

// The areas' runs on up to jobs threads; their ends are handed out in the
// order the areas were named. A run does not start more than a few areas
// ahead of the oldest end not yet handed out, so what is held stays small
// however many areas there are.
//
// When the system gives no more processes or threads, fewer run at once: a
// run the system had no process for waits until one of those under way
// ends and is tried again, and one that fails with none under way beside it
// ends its thread, which may be what stood in the way; with no thread left,
// the thread that tells the areas runs them itself, and an area that still
// gets no process ends with that cause.
class AreaRuns {
 public:
  AreaRuns(const BoardRequest& request, const AreaStarter& start, const BoardStop& stop)
      : areas_(request.areas),
        start_(start),
        stop_(stop),
        ahead_(static_cast<std::size_t>(request.jobs) * 4),
        allowed_(static_cast<std::size_t>(std::max(request.jobs, 1))) {
    std::size_t jobs = std::min(allowed_, areas_.size());
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < jobs && startWorker(); ++i) {
    }
  }
  ~AreaRuns() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;  // only when the areas were not all handed out
      changed_.notify_all();
    }
    joinWorkers();
  }
  AreaRuns(const AreaRuns&) = delete;
  AreaRuns& operator=(const AreaRuns&) = delete;

  // The end of an area; nothing when the board was stopped before it ran.
  // The end of an area's run; what the run says while the board waits for
  // it goes to `noted`, on this thread.
  std::optional<AreaEnd> endOf(std::size_t index, const AreaNote& noted) {
    std::unique_lock lock(mutex_);
    std::string shown;
    for (;;) {
      // Asked to stop, the line says so at once, over the echoed ^C.
      auto said = notes_.find(index);
      std::string note = stopping_ ? std::string(kStoppingNote)
                                   : (said != notes_.end() ? said->second : std::string());
      if (note != shown) {
        shown = note;
        lock.unlock();
        noted(shown);
        lock.lock();
        continue;
      }
      if (auto found = ends_.find(index); found != ends_.end()) {
        AreaEnd end = std::move(found->second);
        ends_.erase(found);
        notes_.erase(index);
        handedOut_ = index + 1;
        changed_.notify_all();
        return end;
      }
      if (stopping_ && (index >= next_ || retry_.count(index) != 0)) return std::nullopt;
      if (working_ == 0 && !stopping_) {
        // The signal is seen between the areas this thread runs itself.
        if (!lookForStop()) runHere(lock, index);
        continue;
      }
      waitOrStop(lock);
    }
  }

  int stopSignal() const { return signal_; }

 private:
  AreaNote noteFor(std::size_t index) {
    return [this, index](const std::string& note) {
      std::lock_guard lock(mutex_);
      notes_[index] = note;
      changed_.notify_all();
    };
  }

  // A thread the system would not give is one fewer at once.
  bool startWorker() {
    try {
      workers_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      return false;
    }
    ++working_;
    return true;
  }

  void work() {
    std::unique_lock lock(mutex_);
    while (std::optional<std::size_t> index = take(lock)) {
      ++running_;
      lock.unlock();
      ChildEnd child = start_(areas_[*index], noteFor(*index));
      std::optional<AreaEnd> end;
      if (!child.processLimit) end = areaEndOf(areas_[*index], child);
      lock.lock();
      --running_;
      changed_.notify_all();
      if (end) {
        ends_.emplace(*index, std::move(*end));
        continue;
      }
      retry_.insert(*index);
      if (running_ == 0) break;  // this thread may be what the limit has no room for
      allowed_ = running_;
    }
    --working_;
    changed_.notify_all();
  }

  // The next area to run, once a run may start; nothing when none is left
  // or the board is stopping.
  std::optional<std::size_t> take(std::unique_lock<std::mutex>& lock) {
    for (;;) {
      if (stopping_ || (next_ >= areas_.size() && retry_.empty())) return std::nullopt;
      if (running_ < allowed_) {
        if (!retry_.empty()) {
          std::size_t index = *retry_.begin();
          retry_.erase(retry_.begin());
          return index;
        }
        if (next_ < areas_.size() && next_ < handedOut_ + ahead_) return next_++;
      }
      changed_.wait(lock);
    }
  }

  // No thread runs areas: this one runs the one it waits for. The threads
  // have ended their work but may not be gone yet, and until they are they
  // count against the process limit the run is to start under.
  void runHere(std::unique_lock<std::mutex>& lock, std::size_t index) {
    if (retry_.erase(index) == 0) next_ = index + 1;
    lock.unlock();
    joinWorkers();
    AreaEnd end = areaEndOf(areas_[index], start_(areas_[index], noteFor(index)));
    lock.lock();
    ends_.emplace(index, std::move(end));
  }

  void joinWorkers() {
    for (std::thread& worker : workers_)
      if (worker.joinable()) worker.join();
  }

  void waitOrStop(std::unique_lock<std::mutex>& lock) {
    if (!stop_.signalled) {
      changed_.wait(lock);
      return;
    }
    changed_.wait_for(lock, kStopLook);
    if (!stopping_) {
      lookForStop();
    } else if (!endedRunning_ && Clock::now() - stoppedAt_ > kStopGrace) {
      endedRunning_ = true;
      if (stop_.endRunning) stop_.endRunning();
    }
  }

  // Whether the board was asked to stop; the first time, the signal is
  // passed on and no more areas start.
  bool lookForStop() {
    if (stopping_ || !stop_.signalled) return stopping_;
    if (int signal = stop_.signalled()) {
      stopping_ = true;
      signal_ = signal;
      stoppedAt_ = Clock::now();
      if (stop_.passOn) stop_.passOn(signal);
      changed_.notify_all();
    }
    return stopping_;
  }

  const std::vector<std::string>& areas_;
  const AreaStarter& start_;
  const BoardStop& stop_;
  const std::size_t ahead_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t next_ = 0;
  std::size_t handedOut_ = 0;
  std::size_t allowed_;          // runs at once
  std::size_t running_ = 0;      // runs under way
  std::size_t working_ = 0;      // threads that run areas
  std::set<std::size_t> retry_;  // areas the system had no process for
  std::map<std::size_t, AreaEnd> ends_;
  std::map<std::size_t, std::string> notes_;  // what the runs under way said last
  bool stopping_ = false;
  int signal_ = 0;
  Clock::time_point stoppedAt_;
  bool endedRunning_ = false;
  std::vector<std::thread> workers_;
};

// An area checked and out of step: its tables, as a check of it alone
// prints them, under the area's name as the board was given it.
std::string checkTableOf(const AreaEnd& end, const BoardOutput& out) {
  std::optional<CheckFindings> found = checkFindingsOfJson(end.object);
  if (!found || found->findings.empty()) return "";
  std::string text;
  for (const std::string& line : areaCheckTable(*found, end.area))
    text += out.reportLine(line) + "\n";
  return text;
}

}  // namespace

std::function<std::string(const std::string& utf8)> dosLinesIn(GlyphEncoding encoding) {
  return [encoding](const std::string& utf8) {
    std::optional<std::string> bytes = utf8TextToCp437(utf8);
    return bytes ? encoding.text(*bytes) : utf8;
  };
}

std::string areaDiff(const AreaEnd& end) {
  const nlohmann::json* diff = nullptr;
  if (auto sync = end.object.find("sync"); sync != end.object.end() && sync->is_object())
    if (auto lines = sync->find("diff"); lines != sync->end() && lines->is_array()) diff = &*lines;
  if (!diff) return "";
  std::string text;
  for (const nlohmann::json& line : *diff) {
    if (!line.is_string()) continue;
    std::string bytes = line.get<std::string>();
    // The list is named by its area, so that the diffs of a board apply.
    if (bytes == "--- ZKFILES.BBS" || bytes == "+++ ZKFILES.BBS")
      bytes = bytes.substr(0, 4) + withControlsShown(end.area, false) + "/ZKFILES.BBS";
    text += bytes + "\n";
  }
  return text;
}

int runBoard(const BoardRequest& request, const AreaStarter& start, const BoardOutput& out,
             const BoardStop& stop) {
  BoardTotals totals;
  auto showProgress = [&](const std::string& text) {
    if (out.progress) out.progress(progressBytes(text, out.progressWidth));
  };
  int signal = 0;
  std::size_t notRun = 0;
  {
    AreaRuns runs(request, start, stop);
    for (std::size_t i = 0; i < request.areas.size(); ++i) {
      auto progressOf = [&](const std::string& note) {
        std::string area = request.areas[i] + (note.empty() ? "" : " " + shortNote(note));
        return progressText(i + 1, request.areas.size(), area, out.progressWidth);
      };
      showProgress(progressOf(""));
      std::optional<AreaEnd> end =
          runs.endOf(i, [&](const std::string& note) { showProgress(progressOf(note)); });
      showProgress("");
      if (!end) {
        ++notRun;
        continue;
      }
      totals.add(end->record);
      // A check's area has no DOS lines; its tables go there instead.
      if (request.forwardDosLines && !end->record.check)
        out.print("morval: area " + withControlsShown(end->area, false) + "\n" + end->dosOutput +
                  (end->record.dosOutput ? out.dosLines(*end->record.dosOutput) : ""));
      if (request.json) out.print(jsonLine(end->object) + "\n");
      if (!request.json) out.print(areaDiff(*end) + checkTableOf(*end, out));
      for (const std::string& line : areaLines(*end)) out.say(line);
    }
    signal = runs.stopSignal();
  }
  if (signal != 0)
    out.say("stopped by signal " + std::to_string(signal) + ": " +
            plural(static_cast<long>(notRun), "area was", "areas were") + " not run");
  out.say(totalLine(totals));
  if (request.json) out.print(jsonLine(totalJson(totals)) + "\n");
  if (signal == 0) return totals.exitStatus();
  if (stop.endBy) stop.endBy(signal);
  return 128 + signal;
}

}  // namespace morval
