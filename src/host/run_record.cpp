#include "host/run_record.h"

#include <cmath>

#include "host/options.h"
#include "platform/cp437.h"

namespace morval {

namespace {

// A byte total is a whole number held in floating point; JSON gets
// it as an integer.
nlohmann::json wholeNumber(double value) { return static_cast<long long>(std::llround(value)); }

// A field of the object; null when it is not there.
nlohmann::json field(const nlohmann::json& object, const char* name) {
  auto found = object.find(name);
  return found == object.end() ? nlohmann::json() : *found;
}

std::optional<std::string> textOrNothing(const nlohmann::json& value) {
  if (!value.is_string()) return std::nullopt;
  return value.get<std::string>();
}

// A trial's diff goes with it, for a board to show.
nlohmann::json syncJson(const SyncOutcome& sync, bool trial) {
  nlohmann::json skipped = nlohmann::json::array();
  for (const SyncSkip& skip : sync.skipped)
    skipped.push_back({{"name", skip.name}, {"why", skip.why}});
  nlohmann::json object = {{"added", sync.added},
                           {"corrected", sync.corrected},
                           {"removed", sync.removed},
                           {"skipped", skipped},
                           {"warnings", sync.warnings}};
  if (trial) {
    nlohmann::json diff = nlohmann::json::array();
    for (const std::string& line : sync.diff) diff.push_back(cp437TextToUtf8(line));
    object["diff"] = diff;
  }
  return object;
}

std::vector<std::string> textsOf(const nlohmann::json& value) {
  std::vector<std::string> texts;
  if (value.is_array())
    for (const nlohmann::json& item : value)
      if (item.is_string()) texts.push_back(item.get<std::string>());
  return texts;
}

std::optional<SyncOutcome> syncOf(const nlohmann::json& value) {
  if (!value.is_object()) return std::nullopt;
  SyncOutcome sync;
  sync.ran = true;
  sync.added = textsOf(field(value, "added"));
  sync.corrected = textsOf(field(value, "corrected"));
  sync.removed = textsOf(field(value, "removed"));
  sync.warnings = textsOf(field(value, "warnings"));
  nlohmann::json skipped = field(value, "skipped");
  if (skipped.is_array())
    for (const nlohmann::json& item : skipped)
      if (item.is_object())
        sync.skipped.push_back({textOrNothing(field(item, "name")).value_or(""),
                                textOrNothing(field(item, "why")).value_or("")});
  return sync;
}

}  // namespace

std::string outcomeOfStatus(int status) {
  if (status == kExitCompleted) return "updated";
  if (status == kExitInTheWay) return "busy";
  return "failed";
}

nlohmann::json recordJson(const RunRecord& record) {
  nlohmann::json object;
  object["path"] = record.path;
  object["outcome"] = record.outcome;
  object["exit"] = record.exitStatus;
  object["files"] = record.summary ? nlohmann::json(record.summary->entryCount) : nullptr;
  object["bytes"] = record.summary ? wholeNumber(record.summary->totalBytes) : nullptr;
  object["header_line"] = record.summary ? nlohmann::json(record.summary->headerLine) : nullptr;
  object["trial"] = record.trial;
  object["cause"] = record.cause ? nlohmann::json(*record.cause) : nullptr;
  object["warnings"] = record.warnings;
  if (record.sync) object["sync"] = syncJson(*record.sync, record.trial);
  return object;
}

std::string jsonLine(const nlohmann::json& object) {
  return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<RunRecord> recordOf(const nlohmann::json& object) {
  if (!object.is_object() || !object.contains("outcome") || !object["outcome"].is_string() ||
      !object.contains("exit") || !object["exit"].is_number_integer())
    return std::nullopt;
  RunRecord record;
  record.path = textOrNothing(field(object, "path")).value_or("");
  record.outcome = object["outcome"].get<std::string>();
  record.exitStatus = object["exit"].get<int>();
  nlohmann::json files = field(object, "files");
  nlohmann::json bytes = field(object, "bytes");
  if (files.is_number() && bytes.is_number()) {
    RunSummary summary;
    summary.entryCount = files.get<long long>();
    summary.totalBytes = bytes.get<double>();
    nlohmann::json line = field(object, "header_line");
    if (line.is_number_integer()) summary.headerLine = line.get<long long>();
    record.summary = summary;
  }
  record.trial = field(object, "trial") == true;
  record.cause = textOrNothing(field(object, "cause"));
  record.warnings = textsOf(field(object, "warnings"));
  record.sync = syncOf(field(object, "sync"));
  return record;
}

}  // namespace morval
