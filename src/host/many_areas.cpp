#include "host/many_areas.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <thread>

#include "host/check_report.h"
#include "platform/cp437.h"
#include "updater/run_report.h"

namespace morval {

namespace {

bool isSkipped(std::string_view line) {
  return line.find_first_not_of(" \t") == std::string_view::npos || line.starts_with('#');
}

// An area's run ends its output with its record, on the last line.
struct SplitOutput {
  std::string dosOutput;
  std::optional<nlohmann::json> object;
};

SplitOutput splitOutput(const std::string& output) {
  std::string_view all(output);
  if (all.ends_with('\n')) all.remove_suffix(1);
  std::size_t lineStart = all.rfind('\n');
  lineStart = lineStart == std::string_view::npos ? 0 : lineStart + 1;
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
    record.exitStatus = kExitUsage;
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
    if (!isSkipped(line)) areas.emplace_back(line);
  }
  return areas;
}

std::optional<std::vector<std::string>> namedAreas(const HostOptions& options,
                                                   std::string& problem) {
  std::vector<std::string> areas = options.areas;
  if (!options.areasFrom) return areas;
  std::string text;
  if (*options.areasFrom == "-") {
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) text.append(buffer, n);
  } else {
    const std::string& name = *options.areasFrom;
    std::ifstream in(std::filesystem::path(std::u8string(name.begin(), name.end())),
                     std::ios::binary);
    if (!in) {
      problem = "cannot read the list of areas " + name;
      return std::nullopt;
    }
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  for (std::string& area : areaLinesOf(text)) areas.push_back(std::move(area));
  return areas;
}

BoardRequest boardRequestOf(const HostOptions& options, std::vector<std::string> areas,
                            bool outputIsTerminal) {
  BoardRequest request;
  request.areas = std::move(areas);
  request.jobs = options.jobs;
  request.forwardDosLines = !outputIsTerminal && !options.quiet && !options.json;
  request.json = options.json;
  return request;
}

std::vector<std::string> areaRunOptions(const HostOptions& options, bool forwardDosLines) {
  std::vector<std::string> words{"--json"};
  if (!forwardDosLines) words.emplace_back("--quiet");
  if (options.trial) words.emplace_back("--dry-run");
  if (options.check) words.emplace_back("--check");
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
    lines.push_back(end.area + ": " + *end.record.cause);
  else if (end.record.check)
    lines.push_back(end.area + ": " + end.record.outcome +
                    (end.record.findings > 0
                         ? ", " + plural(end.record.findings, "finding", "findings")
                         : std::string()));
  else if (end.record.summary)
    lines.push_back(end.area + ": " + summaryText(*end.record.summary, end.record.trial));
  return lines;
}

void BoardTotals::add(const RunRecord& record) {
  ++areas;
  trial = trial || record.trial;
  check = check || record.check;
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
  return object;
}

std::string progressText(std::size_t number, std::size_t count, const std::string& area,
                         std::size_t width) {
  constexpr std::size_t kBarCells = 20;
  std::size_t filled = count == 0 ? 0 : (number - 1) * kBarCells / count;
  std::string bar = " [" + std::string(filled, '#') + std::string(kBarCells - filled, ' ') + "]";
  std::string head = "area " + std::to_string(number) + " of " + std::to_string(count) + ": ";
  std::size_t fixed = head.size() + bar.size() + 1;  // one column is kept free
  std::size_t room = width > fixed ? width - fixed : 0;
  std::string path = area;
  if (path.size() > room) path = room > 3 ? "..." + path.substr(path.size() - (room - 3)) : "";
  return head + path + bar;
}

std::string progressBytes(const std::string& text, std::size_t width) {
  std::size_t columns = width > 1 ? width - 1 : 1;  // the last column would wrap the line
  std::string shown = text.substr(0, columns);
  std::string bytes = "\r" + shown + std::string(columns - shown.size(), ' ') + "\r";
  return text.empty() ? bytes : bytes + shown;
}

namespace {

// The areas' runs on up to jobs threads; their ends are handed out in the
// order the areas were named. A run does not start more than a few areas
// ahead of the oldest end not yet handed out, so what is held stays small
// however many areas there are.
class AreaRuns {
 public:
  AreaRuns(const BoardRequest& request, const AreaStarter& start)
      : areas_(request.areas), start_(start), ahead_(static_cast<std::size_t>(request.jobs) * 4) {
    std::size_t jobs = std::min(static_cast<std::size_t>(request.jobs), areas_.size());
    for (std::size_t i = 0; i < jobs; ++i) workers_.emplace_back([this] { work(); });
  }
  ~AreaRuns() {
    for (std::thread& worker : workers_) worker.join();
  }
  AreaRuns(const AreaRuns&) = delete;
  AreaRuns& operator=(const AreaRuns&) = delete;

  AreaEnd endOf(std::size_t index) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return ends_.count(index) != 0; });
    AreaEnd end = std::move(ends_.at(index));
    ends_.erase(index);
    handedOut_ = index + 1;
    changed_.notify_all();
    return end;
  }

 private:
  void work() {
    for (;;) {
      std::size_t index;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return next_ >= areas_.size() || next_ < handedOut_ + ahead_; });
        if (next_ >= areas_.size()) return;
        index = next_++;
      }
      AreaEnd end = areaEndOf(areas_[index], start_(areas_[index]));
      std::lock_guard lock(mutex_);
      ends_.emplace(index, std::move(end));
      changed_.notify_all();
    }
  }

  const std::vector<std::string>& areas_;
  const AreaStarter& start_;
  const std::size_t ahead_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t next_ = 0;
  std::size_t handedOut_ = 0;
  std::map<std::size_t, AreaEnd> ends_;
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

int runBoard(const BoardRequest& request, const AreaStarter& start, const BoardOutput& out) {
  BoardTotals totals;
  auto showProgress = [&](const std::string& text) {
    if (out.progress) out.progress(progressBytes(text, out.progressWidth));
  };
  {
    AreaRuns runs(request, start);
    for (std::size_t i = 0; i < request.areas.size(); ++i) {
      std::string progress =
          progressText(i + 1, request.areas.size(), request.areas[i], out.progressWidth);
      showProgress(progress);
      AreaEnd end = runs.endOf(i);
      totals.add(end.record);
      showProgress("");
      // A check's area has no DOS lines; its tables go there instead.
      if (request.forwardDosLines && !end.record.check)
        out.print("morval: area " + end.area + "\n" + end.dosOutput +
                  (end.record.dosOutput ? out.dosLines(*end.record.dosOutput) : ""));
      if (request.json) out.print(jsonLine(end.object) + "\n");
      if (!request.json) out.print(checkTableOf(end, out));
      for (const std::string& line : areaLines(end)) out.say(line);
    }
  }
  out.say(totalLine(totals));
  if (request.json) out.print(jsonLine(totalJson(totals)) + "\n");
  return totals.exitStatus();
}

}  // namespace morval
