#include "updater/area_check.h"

#include <algorithm>
#include <map>
#include <string_view>
#include <unordered_map>

#include "platform/cp437.h"
#include "platform/dos_names.h"

namespace morval {

namespace {

constexpr std::string_view kOwnFiles[] = {"ZKFILES.BBS", "MORVAL.CFG", "BUILD.ZK", "MORVAL.TMP",
                                          "MORVAL.LCK"};

// The DOS name a board opens a host file by: its own when it is one, else
// the short form the hosts fold it to; none when no DOS name reaches it.
std::optional<std::string> dosNameOf(const AreaFile& file) {
  if (!file.dosBytes) return std::nullopt;
  if (isDosFileName(*file.dosBytes)) return upperDosName(*file.dosBytes);
  std::string shortForm = shortDosName(*file.dosBytes);
  if (isDosFileName(shortForm)) return shortForm;
  return std::nullopt;
}

// An entry's name as a typed name part is prepared.
std::string preparedName(const std::string& entryName) {
  return upperDosName(withoutTrailingDot(entryName));
}

// The files by the keys a DOS name finds them by, as the hosts look: the
// same letters first, else a long name's short form; among equals the
// first host name in byte order (the area comes sorted so).
class AreaIndex {
 public:
  explicit AreaIndex(const std::vector<AreaFile>& area) {
    byLetters_.reserve(area.size());
    byShortForm_.reserve(area.size());
    for (std::size_t i = 0; i < area.size(); ++i) {
      if (!area[i].dosBytes) continue;
      byLetters_.emplace(upperDosName(*area[i].dosBytes), i);
      byShortForm_.emplace(shortDosName(*area[i].dosBytes), i);
    }
  }

  std::optional<std::size_t> find(const std::string& prepared) const {
    if (auto found = byLetters_.find(prepared); found != byLetters_.end()) return found->second;
    if (auto found = byShortForm_.find(prepared); found != byShortForm_.end()) return found->second;
    return std::nullopt;
  }

 private:
  std::unordered_map<std::string, std::size_t> byLetters_;
  std::unordered_map<std::string, std::size_t> byShortForm_;
};

class Findings {
 public:
  void add(Finding finding) { byKind_[finding.kind].push_back(std::move(finding)); }
  std::vector<Finding> inOrder() {
    std::vector<Finding> all;
    for (FindingKind kind : kFindingKinds)
      for (Finding& finding : byKind_[kind]) all.push_back(std::move(finding));
    return all;
  }

 private:
  std::map<FindingKind, std::vector<Finding>> byKind_;
};

// Each name once, at its first line: a later line of the same name is
// listed twice.
void compareEntries(const ListReading& list, const std::vector<AreaFile>& area,
                    const AreaIndex& index, std::vector<bool>& listed, Findings& findings) {
  std::unordered_map<std::string, long long> firstLine;
  firstLine.reserve(list.entries.size());
  for (const ListedEntry& entry : list.entries) {
    std::string name = cp437TextToUtf8(entry.name);
    auto [first, isNew] = firstLine.emplace(preparedName(entry.name), entry.line);
    std::optional<std::size_t> found = index.find(first->first);
    if (!isNew) {
      std::optional<std::uint64_t> size;
      if (found) size = area[*found].size;
      findings.add(
          {FindingKind::listedTwice, name, entry.line, entry.listedSize, size, {}, first->second});
      continue;
    }
    if (!found) {
      findings.add({FindingKind::listedNotOnDisk, name, entry.line, entry.listedSize, {}, {}, {}});
      continue;
    }
    listed[*found] = true;
    std::uint64_t size = area[*found].size;
    if (entry.listedSize != static_cast<double>(size))
      findings.add({FindingKind::sizeDiffers, name, entry.line, entry.listedSize, size, {}, {}});
    if (size == 0)
      findings.add({FindingKind::emptyFile, name, entry.line, entry.listedSize, size, {}, {}});
  }
}

// The own files' names are in capitals already.
bool leftOutByName(const AreaFile& file, const std::optional<std::string>& dosName,
                   const std::vector<std::string>& alsoLeftOut) {
  if (file.hostName.starts_with(kScratchPrefix)) return true;
  if (!dosName) return false;
  auto own = [&](std::string_view name) { return name == *dosName; };
  auto named = [&](std::string_view name) { return upperDosName(name) == *dosName; };
  return std::any_of(std::begin(kOwnFiles), std::end(kOwnFiles), own) ||
         std::any_of(alsoLeftOut.begin(), alsoLeftOut.end(), named);
}

void compareUnlistedFiles(const std::vector<AreaFile>& area, const AreaIndex& index,
                          const std::vector<bool>& listed,
                          const std::vector<std::string>& alsoLeftOut, Findings& findings) {
  std::unordered_map<std::string, std::size_t> firstOfDosName;
  firstOfDosName.reserve(area.size());
  for (std::size_t i = 0; i < area.size(); ++i) {
    const AreaFile& file = area[i];
    std::optional<std::string> dosName = dosNameOf(file);
    if (leftOutByName(file, dosName, alsoLeftOut)) continue;
    // A finding's names are UTF-8; a DOS name is code page 437.
    std::optional<std::string> shownDosName =
        dosName ? std::optional(cp437TextToUtf8(*dosName)) : std::nullopt;
    if (!file.dosBytes || !isDosFileName(*file.dosBytes))
      findings.add({FindingKind::notDosName, file.hostName, {}, {}, file.size, shownDosName, {}});
    if (dosName) {
      auto [first, isNew] = firstOfDosName.emplace(*dosName, i);
      if (!isNew) {
        std::optional<std::size_t> opened = index.find(*dosName);
        findings.add({FindingKind::oneDosNameForTwo,
                      file.hostName,
                      {},
                      {},
                      file.size,
                      area[first->second].hostName,
                      {},
                      shownDosName,
                      opened ? std::optional(area[*opened].hostName) : std::nullopt});
      }
    }
    if (listed[i]) continue;
    findings.add({FindingKind::onDiskNotListed, file.hostName, {}, {}, file.size, {}, {}});
    if (file.size == 0)
      findings.add({FindingKind::emptyFile, file.hostName, {}, {}, file.size, {}, {}});
  }
}

}  // namespace

bool leftOutOfListing(const AreaFile& file, const std::vector<std::string>& alsoLeftOut) {
  return leftOutByName(file, dosNameOf(file), alsoLeftOut);
}

std::vector<Finding> compareListWithArea(const ListReading& list, const std::vector<AreaFile>& area,
                                         const std::vector<std::string>& alsoLeftOut) {
  Findings findings;
  std::vector<bool> listed(area.size(), false);
  AreaIndex index(area);
  compareEntries(list, area, index, listed, findings);
  compareUnlistedFiles(area, index, listed, alsoLeftOut, findings);
  if (list.headerNow != list.headerRun)
    findings.add({FindingKind::staleHeader, "ZKFILES.BBS", list.headerLine, {}, {}, {}, {}});
  if (const std::optional<MisplacedInfoLine>& misplaced = list.misplacedInfoLine)
    findings.add({FindingKind::infoLineOverEntry,
                  "ZKFILES.BBS",
                  misplaced->line,
                  {},
                  {},
                  cp437TextToUtf8(misplaced->lineText),
                  misplaced->infoLine});
  return findings.inOrder();
}

bool listInStep(const std::vector<Finding>& findings) { return findings.empty(); }

}  // namespace morval
