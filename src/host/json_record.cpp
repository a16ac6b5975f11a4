/*
 * Turns a run's record into a JSON object and one line of text, and turns such an object back into
 * a record. Writing goes from recordJson, which starts from recordHead, to jsonLine; reading goes
 * through recordOf, which tests the object with isOfType before it takes a field. Only the type,
 * the outcome and the exit status are required on reading: other fields that are missing or of
 * another kind fall back to an empty or default value, so they do not throw.
 */
#include "host/json_record.h"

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
  // find gives end() for a value that is not an object as well, so the result is null there too.
  auto found = object.find(name);
  return found == object.end() ? nlohmann::json() : *found;
}

std::optional<std::string> textOrNothing(const nlohmann::json& value) {
  if (!value.is_string()) return std::nullopt;
  return value.get<std::string>();
}

// Elements that are not strings are dropped and the rest keep their order: ["a", 3, "b"] gives "a"
// and "b". A value that is not an array gives an empty list.
std::vector<std::string> textsOf(const nlohmann::json& value) {
  std::vector<std::string> texts;
  if (value.is_array())
    for (const nlohmann::json& each : value)
      if (each.is_string()) texts.push_back(each.get<std::string>());
  return texts;
}

// Must hold before readCommonFields, which takes the outcome and exit status without testing them.
bool isOfType(const nlohmann::json& object, const char* type) {
  return object.is_object() && field(object, "type") == type &&
         field(object, "outcome").is_string() && field(object, "exitStatus").is_number_integer();
}

void readCommonFields(const nlohmann::json& object, RunRecord& record) {
  record.path = textOrNothing(field(object, "area")).value_or("");
  // operator[] on a const object needs the key to be there, and get throws on another kind of
  // value; isOfType has ruled out both.
  record.outcome = object["outcome"].get<std::string>();
  record.exitStatus = object["exitStatus"].get<int>();
  record.cause = textOrNothing(field(object, "cause"));
  record.warnings = textsOf(field(object, "warnings"));
}

// A trial's diff goes with it, for a board to show.
nlohmann::json syncJson(const SyncOutcome& sync, bool trial) {
  // Made an array from the start, since a default value would be written as null when nothing was
  // skipped.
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
    // The diff's lines are in CP437, while JSON text has to be UTF-8.
    for (const std::string& line : sync.diff) diff.push_back(cp437TextToUtf8(line));
    object["diff"] = diff;
  }
  return object;
}

std::optional<SyncOutcome> syncOf(const nlohmann::json& value) {
  if (!value.is_object()) return std::nullopt;
  SyncOutcome sync;
  // The object is written only for a record that has a sync, so its presence is what tells that
  // one ran.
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

nlohmann::json recordHead(const char* type) { return {{"type", type}, {"schema", kRecordSchema}}; }

std::string outcomeOfStatus(int status) {
  if (status == kExitCompleted) return "updated";
  if (status == kExitInTheWay) return "busy";
  return "failed";
}

nlohmann::json recordJson(const RunRecord& record) {
  nlohmann::json object = recordHead("area");
  object["area"] = record.path;
  object["outcome"] = record.outcome;
  object["exitStatus"] = record.exitStatus;
  // Null, not 0, marks a run without a summary; recordOf relies on this to leave the summary
  // empty.
  object["fileCount"] = record.summary ? nlohmann::json(record.summary->entryCount) : nullptr;
  object["byteCount"] = record.summary ? wholeNumber(record.summary->totalBytes) : nullptr;
  object["headerLine"] = record.summary ? nlohmann::json(record.summary->headerLine) : nullptr;
  object["trial"] = record.trial;
  object["cause"] = record.cause ? nlohmann::json(*record.cause) : nullptr;
  object["warnings"] = record.warnings;
  object["dosOutput"] = record.dosOutput ? nlohmann::json(*record.dosOutput) : nullptr;
  object["trialReport"] = record.trialReport;
  if (record.sync) object["sync"] = syncJson(*record.sync, record.trial);
  return object;
}

std::string jsonLine(const nlohmann::json& object) {
  // The indent of -1 keeps the object on one line, and line breaks inside a text are escaped, so
  // they cannot split it.
  return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<RunRecord> recordOf(const nlohmann::json& object) {
  RunRecord record;
  if (isOfType(object, "check")) {
    readCommonFields(object, record);
    record.check = true;
    nlohmann::json findings = field(object, "findingCount");
    if (findings.is_number_integer()) record.findings = findings.get<long>();
    return record;
  }
  if (!isOfType(object, "area")) return std::nullopt;
  readCommonFields(object, record);
  nlohmann::json files = field(object, "fileCount");
  nlohmann::json bytes = field(object, "byteCount");
  // Both counts are needed: a fileCount of 12 with a null byteCount gives no summary.
  if (files.is_number() && bytes.is_number()) {
    RunSummary summary;
    summary.entryCount = files.get<long long>();
    summary.totalBytes = bytes.get<double>();
    nlohmann::json line = field(object, "headerLine");
    if (line.is_number_integer()) summary.headerLine = line.get<long long>();
    record.summary = summary;
  }
  // Comparing instead of converting makes a missing or non-boolean value false, where get would
  // throw.
  record.trial = field(object, "trial") == true;
  record.dosOutput = textOrNothing(field(object, "dosOutput"));
  record.trialReport = textsOf(field(object, "trialReport"));
  record.sync = syncOf(field(object, "sync"));
  return record;
}

}  // namespace morval
