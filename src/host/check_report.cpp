#include "host/check_report.h"

#include <cmath>
#include <map>
#include <nlohmann/json.hpp>

#include "host/shown_text.h"
#include "platform/cp437.h"
#include "services/error_trap.h"
#include "services/operator_notes.h"
#include "updater/run_report.h"

namespace morval {

namespace {

struct KindNames {
  const char* key;    // the JSON name
  const char* title;  // the table's
};

KindNames namesOf(FindingKind kind) {
  switch (kind) {
    case FindingKind::listedNotOnDisk:
      return {"listedNotOnDisk", "listed, not on disk"};
    case FindingKind::onDiskNotListed:
      return {"onDiskNotListed", "on disk, not listed"};
    case FindingKind::sizeDiffers:
      return {"sizeDiffers", "size differs"};
    case FindingKind::emptyFile:
      return {"emptyFile", "empty file"};
    case FindingKind::notDosName:
      return {"notDosName", "not a DOS name"};
    case FindingKind::oneDosNameForTwo:
      return {"oneDosNameForTwo", "one DOS name for two"};
    case FindingKind::listedTwice:
      return {"listedTwice", "listed twice"};
    case FindingKind::staleHeader:
      return {"staleHeader", "stale header"};
    case FindingKind::infoLineOverEntry:
      break;
  }
  return {"infoLineOverEntry", "info line over entry"};
}

std::map<FindingKind, long long> countsOf(const std::vector<Finding>& findings) {
  std::map<FindingKind, long long> counts;
  for (FindingKind kind : kFindingKinds) counts[kind] = 0;
  for (const Finding& finding : findings) ++counts[finding.kind];
  return counts;
}

std::string sizeText(double size) { return grouped(size) + (size == 1 ? " byte" : " bytes"); }

std::string tidyText(const ListReading& reading) {
  return plural(static_cast<long>(reading.blankLines), "blank line", "blank lines") + ", " +
         plural(static_cast<long>(reading.datesChanged), "date", "dates");
}

// One line of a kind's table: where, what, and the sizes that tell it.
std::string findingLine(const Finding& finding) {
  std::string line = "  ";
  if (finding.line) line += "line " + std::to_string(*finding.line) + "  ";
  line += finding.name;
  switch (finding.kind) {
    case FindingKind::listedNotOnDisk:
      line += "  listed at " + sizeText(*finding.listedSize);
      break;
    case FindingKind::sizeDiffers:
      line += "  listed " + sizeText(*finding.listedSize) + ", on disk " +
              sizeText(static_cast<double>(*finding.diskSize));
      break;
    case FindingKind::onDiskNotListed:
      line += "  " + sizeText(static_cast<double>(*finding.diskSize));
      break;
    case FindingKind::notDosName:
      line += finding.other ? "  (DOS sees it as " + *finding.other + ")"
                            : "  (no DOS name reaches it)";
      break;
    case FindingKind::oneDosNameForTwo:
      line += " and " + finding.other.value_or("");
      break;
    case FindingKind::listedTwice:
      line += "  first on line " + std::to_string(finding.otherLine.value_or(0));
      break;
    case FindingKind::infoLineOverEntry:
      line += "  a run puts the info line on line " +
              std::to_string(finding.otherLine.value_or(0)) +
              " and refuses: " + finding.other.value_or("");
      break;
    case FindingKind::emptyFile:
    case FindingKind::staleHeader:
      break;
  }
  return line;
}

nlohmann::json sizeJson(std::optional<double> size) {
  if (!size) return nullptr;
  if (std::floor(*size) == *size && std::fabs(*size) < 9007199254740992.0)
    return static_cast<long long>(*size);
  return *size;
}

nlohmann::json findingJson(const Finding& finding) {
  nlohmann::json item = {
      {"kind", namesOf(finding.kind).key},
      {"name", finding.name},
      {"line", finding.line ? nlohmann::json(*finding.line) : nlohmann::json(nullptr)},
      {"listedSize", sizeJson(finding.listedSize)},
      {"diskSize", finding.diskSize ? nlohmann::json(*finding.diskSize) : nlohmann::json(nullptr)},
  };
  if (finding.other) item["other"] = *finding.other;
  if (finding.otherLine) item["otherLine"] = *finding.otherLine;
  return item;
}

nlohmann::json placesJson(const AreaCheckFacts& facts, int status) {
  return {{"area", facts.area}, {"list", facts.list}, {"config", facts.config}, {"status", status}};
}

// A name that is no UTF-8 (a host name of another set) is kept readable.
std::string oneLine(const nlohmann::json& document) {
  return document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

void printLines(const std::vector<std::string>& lines, const AreaCheckFacts& facts,
                const OperatorOutput& out) {
  std::string text;
  for (const std::string& line : lines)
    text += facts.forOutput(withControlsShown(line, out.outputOnTerminal)) + "\n";
  out.print(text);
}

}  // namespace

std::vector<std::string> checkIgnoreNames(const std::string& setting) {
  std::vector<std::string> names;
  std::size_t at = 0;
  while (at <= setting.size()) {
    std::size_t end = setting.find_first_of(":;", at);
    if (end == std::string::npos) end = setting.size();
    if (end > at) names.push_back(setting.substr(at, end - at));
    at = end + 1;
  }
  return names;
}

std::vector<std::string> areaCheckTable(const ListReading& reading,
                                        const std::vector<Finding>& findings,
                                        const std::string& area) {
  std::map<FindingKind, long long> counts = countsOf(findings);
  std::vector<std::string> lines{
      "ZKFILES.BBS in " + area + ": " +
      (listInStep(findings)
           ? std::string("in step")
           : "out of step, " + plural(static_cast<long>(findings.size()), "finding", "findings"))};
  for (FindingKind kind : kFindingKinds) {
    std::string title = namesOf(kind).title;
    lines.push_back("  " + title + ":" + std::string(22 - title.size(), ' ') +
                    std::to_string(counts[kind]));
  }
  lines.push_back("  a run would tidy:     " + tidyText(reading));
  for (FindingKind kind : kFindingKinds) {
    if (counts[kind] == 0) continue;
    lines.push_back(std::string(namesOf(kind).title) + ":");
    if (kind == FindingKind::staleHeader) {
      std::string number = std::to_string(reading.headerLine);
      lines.push_back("  line " + number + " now: " + cp437TextToUtf8(reading.headerNow));
      lines.push_back("  line " + number + " run: " + cp437TextToUtf8(reading.headerRun));
      continue;
    }
    for (const Finding& finding : findings)
      if (finding.kind == kind) lines.push_back(findingLine(finding));
  }
  return lines;
}

std::string areaCheckJson(const AreaCheckFacts& facts, const std::vector<Finding>& findings,
                          int status) {
  nlohmann::json document = placesJson(facts, status);
  document["inStep"] = listInStep(findings);
  nlohmann::json counts = nlohmann::json::object();
  for (const auto& [kind, count] : countsOf(findings)) counts[namesOf(kind).key] = count;
  document["counts"] = counts;
  document["tidy"] = {{"blankLines", facts.reading.blankLines},
                      {"dates", facts.reading.datesChanged}};
  document["header"] = {{"line", facts.reading.headerLine},
                        {"now", cp437TextToUtf8(facts.reading.headerNow)},
                        {"run", cp437TextToUtf8(facts.reading.headerRun)}};
  nlohmann::json items = nlohmann::json::array();
  for (const Finding& finding : findings) items.push_back(findingJson(finding));
  document["findings"] = items;
  return oneLine(document);
}

int reportAreaCheck(const AreaCheckFacts& facts, const OperatorOutput& out) {
  std::string cause;
  OperatorOutput telling = out;
  telling.say = [&](const std::string& line) {
    cause = line;
    out.say(line);
  };
  for (const std::string& line : operatorWarnings()) out.say(line);
  DosResult<std::vector<AreaFile>> area{{}, {}};
  if (howRunEnded() == RunEnd::completed) {
    area = facts.listing.filesInArea();
    if (!area.ok())
      telling.say("the files of " + facts.area + " could not be listed (DOS error " +
                  std::to_string(area.status.extendedError()) + ")");
  } else {
    tellWhyTheRunFailed(facts.run, telling);
  }
  if (howRunEnded() != RunEnd::completed || !area.ok()) {
    if (facts.json) {
      nlohmann::json document = placesJson(facts, kExitCheckFailed);
      document["error"] = cause;
      out.print(oneLine(document));
    }
    return kExitCheckFailed;
  }
  std::vector<Finding> findings = compareListWithArea(facts.reading, area.value, facts.alsoLeftOut);
  int status = listInStep(findings) ? kExitCheckInStep : kExitCheckDiffers;
  if (facts.json)
    out.print(areaCheckJson(facts, findings, status));
  else
    printLines(areaCheckTable(facts.reading, findings, facts.area), facts, out);
  return status;
}

}  // namespace morval
