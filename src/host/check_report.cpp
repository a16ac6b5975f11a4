/*
 * Turns the outcome of a check into a table or one line of JSON, and into an exit status.
 * reportAreaCheck leads: a run that did not complete becomes a single refusal, and otherwise the
 * area's files are compared with the list's reading. Both ways fill a CheckFindings, which
 * areaCheckTable lays out and checkObject writes as JSON. checkFindingsOfJson goes back from such
 * an object to a CheckFindings, so the same table can be made from it. The two directions share
 * the keys in namesOf, and must keep doing so.
 */
#include "host/check_report.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "host/json_record.h"
#include "host/shown_text.h"
#include "platform/cp437.h"
#include "services/error_trap.h"
#include "services/operator_notes.h"
#include "updater/summary_report.h"

namespace morval {

namespace {

struct KindNames {
  const char* key;     // the JSON name
  const char* title;   // the table's
  const char* remedy;  // what the sysop does about it
};

// The last kind leaves the switch and takes the return below it, so there is a value to return on
// every path. The key is also what a finding is recognised by when its JSON is read back, while
// title and remedy are only shown.
KindNames namesOf(FindingKind kind) {
  switch (kind) {
    case FindingKind::listedNotOnDisk:
      return {"listedNotOnDisk", "listed, not on disk",
              "upload the file again, or remove its entry from the list"};
    case FindingKind::onDiskNotListed:
      return {"onDiskNotListed", "on disk, not listed",
              "add an entry for the file to the list, or name it in MORVAL_CHECK_IGNORE"};
    case FindingKind::sizeDiffers:
      return {"sizeDiffers", "size differs",
              "write the size on disk into the entry (the totals count the listed size)"};
    case FindingKind::emptyFile:
      return {"emptyFile", "empty file", "upload the file again, or remove it and its entry"};
    case FindingKind::notDosName:
      return {"notDosName", "not a DOS name",
              "rename it to an 8.3 name, so that a DOS board finds it by its own name"};
    case FindingKind::oneDosNameForTwo:
      return {"oneDosNameForTwo", "one DOS name for two",
              "rename one of the two to an 8.3 name of its own"};
    case FindingKind::listedTwice:
      return {"listedTwice", "listed twice", "remove the second entry"};
    case FindingKind::staleHeader:
      return {"staleHeader", "stale header", "run morval to refresh the header"};
    case FindingKind::infoLineOverEntry:
      return {"infoLineOverEntry", "info line over entry",
              "set line 3 of MORVAL.CFG to a header line above the first entry"};
    case FindingKind::wouldRefuse:
      break;
  }
  return {"wouldRefuse", "a run would refuse",
          "mend what the cause names, then run morval --check again"};
}

// Searches the same names that are written, so there is no second table to keep in step. A kind
// left out of kFindingKinds would be written but not recognised here.
std::optional<FindingKind> kindOfKey(const std::string& key) {
  for (FindingKind kind : kFindingKinds)
    if (key == namesOf(kind).key) return kind;
  return std::nullopt;
}

// Each kind in kFindingKinds starts at zero, so the JSON counts and the table's rows name it even
// when nothing of that kind was found.
std::map<FindingKind, long long> countsOf(const std::vector<Finding>& findings) {
  std::map<FindingKind, long long> counts;
  for (FindingKind kind : kFindingKinds) counts[kind] = 0;
  for (const Finding& finding : findings) ++counts[finding.kind];
  return counts;
}

std::string sizeText(double size) { return grouped(size) + (size == 1 ? " byte" : " bytes"); }

std::string tidyText(const CheckFindings& found) {
  return plural(static_cast<long>(found.blankLines), "blank line", "blank lines") + ", " +
         plural(static_cast<long>(found.datesChanged), "date", "dates");
}

// A line of a kind's table in three columns: where, what, and the sizes or
// names that tell it.
struct FindingColumns {
  std::string where;
  std::string name;
  std::string detail;
};

// The fallbacks matter for findings read back from JSON, where an optional field may be absent: a
// size or line then shows as 0 instead of an empty optional being read.
FindingColumns findingColumns(const Finding& finding) {
  FindingColumns columns{finding.line ? "line " + std::to_string(*finding.line) : "", finding.name,
                         ""};
  switch (finding.kind) {
    case FindingKind::listedNotOnDisk:
      columns.detail = "listed at " + sizeText(finding.listedSize.value_or(0));
      break;
    case FindingKind::sizeDiffers:
      columns.detail = "listed " + sizeText(finding.listedSize.value_or(0)) + ", on disk " +
                       sizeText(static_cast<double>(finding.diskSize.value_or(0)));
      break;
    case FindingKind::onDiskNotListed:
      columns.detail = sizeText(static_cast<double>(finding.diskSize.value_or(0)));
      break;
    case FindingKind::notDosName:
      columns.detail =
          finding.other ? "(DOS sees it as " + *finding.other + ")" : "(no DOS name reaches it)";
      break;
    case FindingKind::oneDosNameForTwo:
      // Both names go into the name column, so the width measured later takes in the whole pair.
      columns.name += " and " + finding.other.value_or("");
      columns.detail = "(both " + finding.dosName.value_or("") + "; a DOS board opens " +
                       finding.opens.value_or("neither") + ")";
      break;
    case FindingKind::listedTwice:
      columns.detail = "first on line " + std::to_string(finding.otherLine.value_or(0));
      break;
    case FindingKind::wouldRefuse:
      columns.name += ":";
      columns.detail = finding.cause.value_or("");
      break;
    case FindingKind::infoLineOverEntry:
      // This kind uses the shared fields in its own way: otherLine is the line the info line would
      // go on, and other is the text of the refusal.
      columns.detail = "a run puts the info line on line " +
                       std::to_string(finding.otherLine.value_or(0)) +
                       " and refuses: " + finding.other.value_or("");
      break;
    // An empty file is told by its name alone, and areaCheckTable writes the stale header's lines
    // itself.
    case FindingKind::emptyFile:
    case FindingKind::staleHeader:
      break;
  }
  return columns;
}

// The columns a terminal shows a UTF-8 text in, near enough: one a character.
std::size_t shownWidth(const std::string& text) {
  // Bytes of the form 10xxxxxx continue a character and are not counted. "KÄSE" is five bytes, but
  // its Ä is C3 84 and 84 is skipped, so the width is 4.
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

std::string padded(const std::string& text, std::size_t width) {
  // The min keeps the unsigned subtraction from wrapping round to a huge count when the text is
  // already wider than the column.
  return text + std::string(width - std::min(width, shownWidth(text)), ' ');
}

// A kind's findings, each column as wide as its widest.
void appendFindingLines(const std::vector<FindingColumns>& rows, std::vector<std::string>& lines) {
  // The widths need a pass of their own, because the first line can't be padded before the widest
  // row is known.
  std::size_t where = 0, name = 0;
  for (const FindingColumns& row : rows) {
    where = std::max(where, shownWidth(row.where));
    name = std::max(name, shownWidth(row.name));
  }
  for (const FindingColumns& row : rows) {
    // When no finding of the kind has a line number, the first column and its gap are left out
    // altogether.
    std::string line = "  " + (where > 0 ? padded(row.where, where) + "  " : "");
    // A name without detail is not padded, which keeps blanks off the end of the line.
    line += row.detail.empty() ? row.name : padded(row.name, name) + "  " + row.detail;
    lines.push_back(line);
  }
}

// The table's rows, "  label:" and the value in one column.
class Rows {
 public:
  void add(const std::string& label, const std::string& value) { rows_.push_back({label, value}); }
  void appendTo(std::vector<std::string>& lines) const {
    // The longest label gets two blanks after its colon and the others make up the difference: at
    // a width of 20, a label of 10 gets 12. Lengths are counted in bytes, which suits labels in
    // ASCII.
    std::size_t width = 0;
    for (const auto& [label, value] : rows_) width = std::max(width, label.size());
    for (const auto& [label, value] : rows_)
      lines.push_back("  " + label + ":" + std::string(width - label.size() + 2, ' ') + value);
  }

 private:
  std::vector<std::pair<std::string, std::string>> rows_;
};

nlohmann::json orNull(const std::optional<std::string>& value) {
  return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

nlohmann::json sizeJson(std::optional<double> size) {
  if (!size) return nullptr;
  // Whole sizes are written as integers, 1024 and not 1024.0. The limit is 2 to the 53rd, below
  // which a double holds each whole number exactly; it also keeps the cast within range. Other
  // values stay doubles.
  if (std::floor(*size) == *size && std::fabs(*size) < 9007199254740992.0)
    return static_cast<long long>(*size);
  return *size;
}

nlohmann::json findingJson(const Finding& finding) {
  KindNames names = namesOf(finding.kind);
  // Each finding carries the same set of keys, with null where its kind has no value, so a reader
  // need not test for a key. The hint is not read back, as the kind gives it again.
  return {
      {"kind", names.key},
      {"name", finding.name},
      {"line", finding.line ? nlohmann::json(*finding.line) : nlohmann::json(nullptr)},
      {"listedSize", sizeJson(finding.listedSize)},
      {"diskSize", finding.diskSize ? nlohmann::json(*finding.diskSize) : nlohmann::json(nullptr)},
      {"other", orNull(finding.other)},
      {"otherLine", finding.otherLine ? nlohmann::json(*finding.otherLine) : nullptr},
      {"dosName", orNull(finding.dosName)},
      {"opens", orNull(finding.opens)},
      {"cause", orNull(finding.cause)},
      {"hint", names.remedy},
  };
}

// A field that is absent, null or of the wrong type gives nothing. The type is tested first
// because get would throw on a mismatch. Any JSON number will do for a numeric field, so a size
// written as an integer still reads back as a double.
template <class T>
std::optional<T> fieldOf(const nlohmann::json& object, const char* name) {
  auto found = object.find(name);
  if (found == object.end() || found->is_null()) return std::nullopt;
  if constexpr (std::is_same_v<T, std::string>) {
    if (!found->is_string()) return std::nullopt;
  } else if (!found->is_number()) {
    return std::nullopt;
  }
  return found->get<T>();
}

// Only a known kind is required. A finding without one is dropped, while a missing name becomes
// empty and the other fields stay unset.
std::optional<Finding> findingOfJson(const nlohmann::json& item) {
  if (!item.is_object()) return std::nullopt;
  std::optional<FindingKind> kind = kindOfKey(fieldOf<std::string>(item, "kind").value_or(""));
  if (!kind) return std::nullopt;
  Finding finding;
  finding.kind = *kind;
  finding.name = fieldOf<std::string>(item, "name").value_or("");
  finding.line = fieldOf<long long>(item, "line");
  finding.listedSize = fieldOf<double>(item, "listedSize");
  finding.diskSize = fieldOf<std::uint64_t>(item, "diskSize");
  finding.other = fieldOf<std::string>(item, "other");
  finding.otherLine = fieldOf<long long>(item, "otherLine");
  finding.dosName = fieldOf<std::string>(item, "dosName");
  finding.opens = fieldOf<std::string>(item, "opens");
  finding.cause = fieldOf<std::string>(item, "cause");
  return finding;
}

const char* outcomeOfCheck(int status) {
  switch (status) {
    case kExitCheckInStep:
      return "in step";
    case kExitCheckDiffers:
      return "out of step";
    case kExitCheckBusy:
      return "busy";
    default:
      return "failed";
  }
}

// The outcome and inStep follow from the status, not from the findings, so the caller must pass a
// status that agrees with them. The cause is null unless the check was refused or failed.
nlohmann::json checkObject(const AreaCheckFacts& facts, const CheckFindings& found, int status,
                           const std::optional<std::string>& cause) {
  nlohmann::json document = recordHead("check");
  document["area"] = facts.area;
  document["list"] = facts.list;
  document["config"] = facts.config;
  document["outcome"] = outcomeOfCheck(status);
  document["exitStatus"] = status;
  document["inStep"] = status == kExitCheckInStep;
  document["findingCount"] = found.findings.size();
  nlohmann::json counts = nlohmann::json::object();
  for (const auto& [kind, count] : countsOf(found.findings)) counts[namesOf(kind).key] = count;
  document["counts"] = counts;
  document["tidy"] = {{"blankLines", found.blankLines}, {"dates", found.datesChanged}};
  // Without a header line the whole object is null, which checkFindingsOfJson reads back as no
  // header.
  document["header"] = found.headerLine ? nlohmann::json{{"line", *found.headerLine},
                                                         {"now", found.headerNow},
                                                         {"run", found.headerRun}}
                                        : nlohmann::json(nullptr);
  nlohmann::json items = nlohmann::json::array();
  // The json type has no reserve of its own, so the room is made in the array beneath it.
  items.get_ref<nlohmann::json::array_t&>().reserve(found.findings.size());
  for (const Finding& finding : found.findings) items.push_back(findingJson(finding));
  document["findings"] = std::move(items);
  document["cause"] = orNull(cause);
  document["warnings"] = operatorWarnings();
  return document;
}

// Control characters are made visible while the line is still UTF-8, and only then is it put in
// the set the output takes. The lines are gathered and printed in one call.
void printLines(const std::vector<std::string>& lines, const AreaCheckFacts& facts,
                const OperatorOutput& out) {
  std::string text;
  for (const std::string& line : lines)
    text += facts.forOutput(withControlsShown(line, out.outputOnTerminal)) + "\n";
  out.print(text);
}

// A run that would not update the list: its cause line is the one finding.
CheckFindings refusalFound(const std::string& cause) {
  CheckFindings found;
  Finding refusal;
  refusal.kind = FindingKind::wouldRefuse;
  refusal.name = "ZKFILES.BBS";
  refusal.cause = cause;
  found.findings.push_back(refusal);
  return found;
}

}  // namespace

std::vector<std::string> checkIgnoreNames(const std::string& setting) {
  std::vector<std::string> names;
  std::size_t at = 0;
  // Empty names are skipped, so "A::B;" gives A and B, and an empty setting gives none. The last
  // name ends at the end of the text, which puts "at" one past the size and stops the loop.
  while (at <= setting.size()) {
    std::size_t end = setting.find_first_of(":;", at);
    if (end == std::string::npos) end = setting.size();
    if (end > at) names.push_back(setting.substr(at, end - at));
    at = end + 1;
  }
  return names;
}

CheckFindings checkFindingsOf(const ListReading& reading, std::vector<Finding> findings) {
  // The values are matched to the fields of CheckFindings by position, so the two orders must
  // change together. The header texts come in code page 437 and are converted here, as the report
  // is UTF-8 throughout.
  return {std::move(findings),
          reading.blankLines,
          reading.datesChanged,
          reading.headerLine,
          cp437TextToUtf8(reading.headerNow),
          cp437TextToUtf8(reading.headerRun)};
}

std::optional<CheckFindings> checkFindingsOfJson(const nlohmann::json& object) {
  if (!object.is_object() || object.value("type", "") != "check") return std::nullopt;
  CheckFindings found;
  // Items that can't be read as a finding are passed over and the rest are kept. The object's own
  // counts are not used, since the table counts the findings again.
  if (auto items = object.find("findings"); items != object.end() && items->is_array())
    for (const nlohmann::json& item : *items)
      if (std::optional<Finding> finding = findingOfJson(item)) found.findings.push_back(*finding);
  if (auto tidy = object.find("tidy"); tidy != object.end() && tidy->is_object()) {
    found.blankLines = fieldOf<long long>(*tidy, "blankLines").value_or(0);
    found.datesChanged = fieldOf<long long>(*tidy, "dates").value_or(0);
  }
  if (auto header = object.find("header"); header != object.end() && header->is_object()) {
    found.headerLine = fieldOf<long long>(*header, "line");
    found.headerNow = fieldOf<std::string>(*header, "now").value_or("");
    found.headerRun = fieldOf<std::string>(*header, "run").value_or("");
  }
  return found;
}

std::vector<std::string> areaCheckTable(const CheckFindings& found, const std::string& area) {
  std::map<FindingKind, long long> counts = countsOf(found.findings);
  std::vector<std::string> lines{
      "ZKFILES.BBS in " + area + ": " +
      (listInStep(found.findings)
           ? std::string("in step")
           : "out of step, " +
                 plural(static_cast<long>(found.findings.size()), "finding", "findings"))};
  Rows rows;
  // The row for a refusal appears only when there is one, while the other kinds show their zero.
  for (FindingKind kind : kFindingKinds)
    if (kind != FindingKind::wouldRefuse || counts[kind] > 0)
      rows.add(namesOf(kind).title, std::to_string(counts[kind]));
  // A refusal has no header line, and so no row that promises what a run would tidy.
  if (found.headerLine) rows.add("a run would tidy", tidyText(found));
  rows.appendTo(lines);
  for (FindingKind kind : kFindingKinds) {
    if (counts[kind] == 0) continue;
    lines.push_back(std::string(namesOf(kind).title) + ":");
    // The two texts belong to the check as a whole and not to the finding, so they are taken from
    // found and shown one above the other for comparison.
    if (kind == FindingKind::staleHeader) {
      std::string number = std::to_string(found.headerLine.value_or(0));
      lines.push_back("  line " + number + " now: " + found.headerNow);
      lines.push_back("  line " + number + " run: " + found.headerRun);
    } else {
      std::vector<FindingColumns> ofKind;
      for (const Finding& finding : found.findings)
        if (finding.kind == kind) ofKind.push_back(findingColumns(finding));
      appendFindingLines(ofKind, lines);
    }
    lines.push_back("  what to do: " + std::string(namesOf(kind).remedy));
  }
  return lines;
}

std::string areaCheckJson(const AreaCheckFacts& facts, const CheckFindings& found, int status) {
  // No cause is given, so this is the form for a check that completed. reportAreaCheck calls
  // checkObject itself for a refusal or a failure.
  return jsonLine(checkObject(facts, found, status, std::nullopt)) + "\n";
}

int reportAreaCheck(const AreaCheckFacts& facts, const OperatorOutput& out) {
  // The warnings are said before the outcome is looked at, so they reach the operator however the
  // check ended; the JSON repeats them.
  for (const std::string& line : operatorWarnings()) out.say(line);
  if (howRunEnded() != RunEnd::completed) {
    // What the run would do: end on the help screen, or find the area
    // held by another program (the run's own status 4).
    ToldCause told = tellWhyTheRunFailed(facts.run, out);
    CheckFindings found = refusalFound(told.line.value_or("the run would end on the help screen"));
    // An area held by another program says nothing about the list, so it has a status apart from a
    // list that a run would refuse. The table still shows the cause as a finding in both cases.
    int status = told.inTheWay ? kExitCheckBusy : kExitCheckDiffers;
    if (facts.json)
      out.print(jsonLine(checkObject(facts, found, status, told.line)) + "\n");
    else
      printLines(areaCheckTable(found, facts.area), facts, out);
    return status;
  }
  // The area is listed only after the run has completed, since a refused run leaves no comparison
  // to make.
  DosResult<std::vector<AreaFile>> area = facts.listing.filesInArea();
  if (!area.ok()) {
    std::string cause = "the files of " + facts.area + " could not be listed (DOS error " +
                        std::to_string(area.status.extendedError()) + ")";
    out.say(cause);
    // The record is printed even on this failure, so a program reading the output still gets its
    // object. Its findings are empty, but inStep is false because the status says failed.
    if (facts.json)
      out.print(jsonLine(checkObject(facts, CheckFindings{}, kExitCheckFailed, cause)) + "\n");
    return kExitCheckFailed;
  }
  CheckFindings found = checkFindingsOf(
      facts.reading, compareListWithArea(facts.reading, area.value, facts.alsoLeftOut));
  // Whether the list is in step is decided by listInStep, here and in the table's first line, so
  // the status and the text agree.
  int status = listInStep(found.findings) ? kExitCheckInStep : kExitCheckDiffers;
  if (facts.json)
    out.print(areaCheckJson(facts, found, status));
  else
    printLines(areaCheckTable(found, facts.area), facts, out);
  return status;
}

}  // namespace morval
