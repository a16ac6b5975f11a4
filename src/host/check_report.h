// What --check tells the operator, the same on every host: the findings as
// short tables (or as one line of JSON), what a run would refuse, and the
// exit status. The host runs the check's DOS side on files that keep every
// write in memory and hands over its reading, the area's listing and the
// host names of the three places. A run over many areas reads each area's
// JSON back and tells its tables the same way.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "host/operator_report.h"
#include "platform/area_listing.h"
#include "updater/area_check.h"
#include "updater/list_check.h"

namespace morval {

struct AreaCheckFacts {
  const RunEndFacts& run;
  const ListReading& reading;
  AreaListing& listing;
  std::string area;    // the host directory of the file area
  std::string list;    // the host path of ZKFILES.BBS
  std::string config;  // the host path of MORVAL.CFG
  // MORVAL_CHECK_IGNORE's names, already split.
  std::vector<std::string> alsoLeftOut;
  bool json = false;
  // A line of the report, UTF-8, put in the set standard output takes.
  std::function<std::string(const std::string&)> forOutput = [](const std::string& s) { return s; };
};

// MORVAL_CHECK_IGNORE=FILES.BBS:DESCRIPT.ION, ":" or ";" between names.
std::vector<std::string> checkIgnoreNames(const std::string& setting);

// What a check found, as its report tells it; texts are UTF-8. A check
// whose run would refuse the list holds that one finding and no header.
struct CheckFindings {
  std::vector<Finding> findings;
  long long blankLines = 0;
  long long datesChanged = 0;
  std::optional<long long> headerLine;
  std::string headerNow;
  std::string headerRun;
};
CheckFindings checkFindingsOf(const ListReading& reading, std::vector<Finding> findings);
// The same read back from a check's JSON object; nothing when it is none.
std::optional<CheckFindings> checkFindingsOfJson(const nlohmann::json& object);

// The report as lines of UTF-8 text, and as one JSON object.
std::vector<std::string> areaCheckTable(const CheckFindings& found, const std::string& area);
std::string areaCheckJson(const AreaCheckFacts& facts, const CheckFindings& found, int status);

// Tells the operator what the check that just ended found; returns the
// exit status.
int reportAreaCheck(const AreaCheckFacts& facts, const OperatorOutput& out);

}  // namespace morval
