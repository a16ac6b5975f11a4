// Any MORVAL.CFG, list and area listing checked as --check checks them, on
// files that keep every write in memory: the report's JSON is one valid
// object with every field its schema requires, of the type it names, its
// counts are the findings it lists, kind by kind, and its exit status is
// the one its outcome names. The findings read back from the JSON make
// the same tables as the check's own text report (a run over many areas
// prints them so), and the record a board reads from it counts them too.
//
// The input: a flags byte, the configuration's length, two bytes of the
// list's length, then the configuration, the list and the listing: one
// file a line, its name, a blank and its size; a name that begins with *
// has no DOS name.
#include <nlohmann/json.hpp>

#include "fuzz_runs.h"
#include "fuzz_support.h"
#include "host/check_report.h"
#include "host/json_record.h"
#include "host/shown_text.h"
#include "platform/cp437.h"
#include "platform/last_error_files.h"
#include "updater/list_check.h"

using namespace morval;

namespace {

// The area's files as the input lists them, in the order a host lists
// them; a listing that fails as a refused directory does.
class ListedArea : public AreaListing {
 public:
  ListedArea(const std::string& listing, bool refused) : refused_(refused) {
    std::size_t at = 0;
    while (at < listing.size()) {
      std::size_t end = std::min(listing.find('\n', at), listing.size());
      addFile(listing.substr(at, end - at));
      at = end + 1;
    }
    sortByHostName(files_);
    files_.erase(
        std::unique(files_.begin(), files_.end(),
                    [](const AreaFile& a, const AreaFile& b) { return a.hostName == b.hostName; }),
        files_.end());
  }

  DosResult<std::vector<AreaFile>> filesInArea() override {
    if (refused_) return {{}, DosStatus::fail(dos::kAccessDenied)};
    return {files_, {}};
  }

 private:
  void addFile(const std::string& line) {
    std::size_t blank = line.rfind(' ');
    std::string name = line.substr(0, blank);
    bool dosName = !name.starts_with('*');
    if (!dosName) name.erase(0, 1);
    if (name.empty()) return;
    AreaFile file;
    file.hostName = cp437TextToUtf8(name);
    if (dosName) file.dosBytes = name;
    if (blank != std::string::npos)
      for (char c : line.substr(blank + 1))
        if (c >= '0' && c <= '9') file.size = file.size * 10 + static_cast<std::uint64_t>(c - '0');
    files_.push_back(file);
  }

  std::vector<AreaFile> files_;
  bool refused_;
};

bool isCount(const nlohmann::json& value) {
  return value.is_number_unsigned() || (value.is_number_integer() && value.get<long long>() >= 0);
}
bool isTextOrNull(const nlohmann::json& value) { return value.is_string() || value.is_null(); }
bool isIntegerOrNull(const nlohmann::json& value) {
  return value.is_number_integer() || value.is_null();
}

// An object with exactly these fields.
bool hasFields(const nlohmann::json& object, std::initializer_list<const char*> names) {
  if (!object.is_object() || object.size() != names.size()) return false;
  for (const char* name : names)
    if (!object.contains(name)) return false;
  return true;
}

void requireFindingShape(const nlohmann::json& finding) {
  fuzz::require(hasFields(finding, {"kind", "name", "line", "listedSize", "diskSize", "other",
                                    "otherLine", "dosName", "opens", "cause", "hint"}));
  fuzz::require(finding["name"].is_string() && finding["hint"].is_string());
  const nlohmann::json& line = finding["line"];
  fuzz::require(line.is_null() || (line.is_number_integer() && line.get<long long>() >= 1));
  fuzz::require(finding["listedSize"].is_number() || finding["listedSize"].is_null());
  fuzz::require(isCount(finding["diskSize"]) || finding["diskSize"].is_null());
  fuzz::require(isIntegerOrNull(finding["otherLine"]));
  for (const char* text : {"other", "dosName", "opens", "cause"})
    fuzz::require(isTextOrNull(finding[text]));
}

// The check's object as its schema requires it, its counts those of the
// findings it lists.
void requireCheckShape(const nlohmann::json& report, int status) {
  fuzz::require(hasFields(
      report, {"type", "schema", "area", "list", "config", "outcome", "exitStatus", "inStep",
               "findingCount", "counts", "tidy", "header", "findings", "cause", "warnings"}));
  fuzz::require(report["type"] == "check" && report["schema"] == 1);
  for (const char* text : {"area", "list", "config"}) fuzz::require(report[text].is_string());
  static const std::map<int, std::string> kOutcomes{
      {0, "in step"}, {1, "out of step"}, {3, "failed"}, {4, "busy"}};
  fuzz::require(kOutcomes.contains(status) && report["outcome"] == kOutcomes.at(status));
  fuzz::require(report["exitStatus"] == status && report["inStep"] == (status == 0));
  fuzz::require(isTextOrNull(report["cause"]) && report["warnings"].is_array());
  for (const nlohmann::json& warning : report["warnings"]) fuzz::require(warning.is_string());
  const nlohmann::json& tidy = report["tidy"];
  fuzz::require(hasFields(tidy, {"blankLines", "dates"}) && isCount(tidy["blankLines"]) &&
                isCount(tidy["dates"]));
  const nlohmann::json& header = report["header"];
  fuzz::require(header.is_null() ||
                (hasFields(header, {"line", "now", "run"}) && header["line"].is_number_integer() &&
                 header["line"] >= 1 && header["now"].is_string() && header["run"].is_string()));

  const nlohmann::json& findings = report["findings"];
  fuzz::require(findings.is_array() && report["findingCount"] == findings.size());
  std::map<std::string, long long> listed;
  for (const nlohmann::json& finding : findings) {
    requireFindingShape(finding);
    ++listed[finding["kind"].get<std::string>()];
  }
  const nlohmann::json& counts = report["counts"];
  fuzz::require(counts.is_object() && counts.size() == std::size(kFindingKinds));
  for (const auto& [kind, count] : counts.items()) {
    fuzz::require(isCount(count) && count == listed[kind]);
    listed.erase(kind);
  }
  fuzz::require(listed.empty());  // every kind listed is one the counts name
}

struct CheckReport {
  int status = 0;
  std::string printed;
};

CheckReport reportOf(const AreaCheckFacts& facts) {
  CheckReport report;
  OperatorOutput out{[](const std::string&) {},
                     [&report](const std::string& bytes) {
                       report.printed += bytes;
                       return true;
                     },
                     false, false};
  report.status = reportAreaCheck(facts, out);
  return report;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  std::string rest = fuzz::bytesOf(data + 4, size - 4);
  std::size_t configLength = std::min<std::size_t>(data[1], rest.size());
  std::size_t listLength =
      std::min<std::size_t>(data[2] | (data[3] << 8), rest.size() - configLength);
  FakeFiles files;
  files.putFile("C:\\MORVAL.CFG", rest.substr(0, configLength));
  files.putFile("C:\\ZKFILES.BBS", rest.substr(configLength, listLength));
  ListedArea area(rest.substr(configLength + listLength), (data[0] & 1) != 0);
  std::vector<std::string> alsoLeftOut;
  if (data[0] & 2) alsoLeftOut = checkIgnoreNames("FILES.BBS:descript.ion;MORVAL.CFG");

  LastErrorFiles lastError(files);  // function 59h, as a check keeps it
  CopyOnWriteFiles inMemory(lastError, [](const std::string&, WriteBy) { return DosStatus{}; });
  WatchedFiles watched(inMemory);
  FakePc pc(watched);
  redirectAndInterpret(pc.system, watched);
  Runtime runtime(pc.platform);
  TrapWitness witness(watched);
  ListReading reading;
  runListCheck(runtime, reading);

  HostNames names = fuzz::namesOnHost();
  RunEndFacts ended{.files = watched,
                    .witness = witness,
                    .names = names,
                    .trial = &inMemory,
                    .hostDirectory = "/area",
                    .copyNotes = {}};
  AreaCheckFacts facts{ended,
                       reading,
                       area,
                       "/area",
                       names.hostPath("ZKFILES.BBS"),
                       names.hostPath(reading.configPath),
                       alsoLeftOut,
                       true};
  CheckReport json = reportOf(facts);
  fuzz::require(json.printed.ends_with('\n') && json.printed.find('\n') == json.printed.size() - 1);
  nlohmann::json report = nlohmann::json::parse(json.printed, nullptr, false);
  fuzz::require(!report.is_discarded());
  requireCheckShape(report, json.status);

  std::optional<RunRecord> record = recordOf(report);
  fuzz::require(record && record->check && record->exitStatus == json.status &&
                record->findings == static_cast<long>(report["findings"].size()));

  facts.json = false;
  CheckReport table = reportOf(facts);
  fuzz::require(table.status == json.status);
  std::optional<CheckFindings> readBack = checkFindingsOfJson(report);
  fuzz::require(readBack.has_value());
  std::string tableFromJson;
  if (json.status != kExitCheckFailed)  // a check that could not be made prints no table
    for (const std::string& line : areaCheckTable(*readBack, "/area"))
      tableFromJson += withControlsShown(line, false) + "\n";
  fuzz::require(table.printed == tableFromJson);
  return 0;
}
