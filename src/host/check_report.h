// What --check tells the operator, the same on every host: the findings as
// short tables (or as one line of JSON), the cause when no check could be
// made, and the exit status. The host runs the check's DOS side on files
// that keep every write in memory and hands over its reading, the area's
// listing and the host names of the three places.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "host/run_end_report.h"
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

// The report, as lines of UTF-8 text and as one JSON object.
std::vector<std::string> areaCheckTable(const ListReading& reading,
                                        const std::vector<Finding>& findings,
                                        const std::string& area);
std::string areaCheckJson(const AreaCheckFacts& facts, const std::vector<Finding>& findings,
                          int status);

// Tells the operator what the check that just ended found; returns the
// exit status.
int reportAreaCheck(const AreaCheckFacts& facts, const OperatorOutput& out);

}  // namespace morval
