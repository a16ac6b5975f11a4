#include "updater/area_check.h"

#include <tsl/robin_map.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string_view>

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

bool leftOutByName(const AreaFile& file, const std::optional<std::string>& dosName,
                   const std::vector<std::string>& alsoLeftOut);

// What the check knows of one DOS name, in one table for the list and the
// area alike: each entry and each file costs one look-up there, and the
// table holds no node of its own per name.
struct NameSlot {
  static constexpr std::uint32_t kNone = UINT32_MAX;
  std::uint32_t fileByLetters = kNone;    // the first file with these letters
  std::uint32_t fileByShortForm = kNone;  // the first long name of this short form
  std::uint32_t firstEntry = kNone;       // the entry that lists the name first
  std::uint32_t fileByDosName = kNone;    // the first file listed that a board opens by it
};

// A file a board opens by the DOS name of an earlier one.
struct SharedDosName {
  std::uint32_t file = 0;
  std::uint32_t earlier = 0;
};

// The files by the keys a DOS name finds them by, as the hosts look: the
// same letters first, else a long name's short form; among equals the
// first host name in byte order (the area comes sorted so). A short form
// that is a file's own letters is never looked up there, since its letters
// answer first. The files left out of the listing take no DOS name.
class NameTable {
 public:
  NameTable(const std::vector<AreaFile>& area, std::size_t entries,
            const std::vector<std::string>& alsoLeftOut) {
    slots_.max_load_factor(0.8f);
    slots_.reserve(std::max(area.size(), entries));
    for (std::size_t i = 0; i < area.size(); ++i) addFile(area[i], i, alsoLeftOut);
  }

  // The slot of a name, made empty when the name is new. It stays valid
  // until the next call.
  NameSlot& slot(std::string name) { return slots_.try_emplace(std::move(name)).first.value(); }

  static std::optional<std::size_t> fileOf(const NameSlot& slot) {
    if (slot.fileByLetters != NameSlot::kNone) return slot.fileByLetters;
    if (slot.fileByShortForm != NameSlot::kNone) return slot.fileByShortForm;
    return std::nullopt;
  }

  // In the area's order.
  const std::vector<SharedDosName>& sharedDosNames() const { return shared_; }

 private:
  void addFile(const AreaFile& file, std::size_t i, const std::vector<std::string>& alsoLeftOut) {
    if (!file.dosBytes) return;
    auto index = static_cast<std::uint32_t>(i);
    std::string letters = upperDosName(*file.dosBytes);
    std::string shortForm = shortDosName(*file.dosBytes);
    bool ownName = isDosFileName(*file.dosBytes);
    bool byShortForm = !ownName && isDosFileName(shortForm);
    std::optional<std::string> dosName;
    if (ownName) dosName = letters;
    if (byShortForm) dosName = shortForm;
    bool listedByDosName = dosName && !leftOutByName(file, dosName, alsoLeftOut);
    if (shortForm != letters) {
      NameSlot& named = slot(std::move(shortForm));
      takeFirst(named.fileByShortForm, index);
      if (byShortForm && listedByDosName) noteDosName(named, index);
    }
    NameSlot& named = slot(std::move(letters));
    takeFirst(named.fileByLetters, index);
    if (ownName && listedByDosName) noteDosName(named, index);
  }

  static void takeFirst(std::uint32_t& first, std::uint32_t index) {
    if (first == NameSlot::kNone) first = index;
  }

  void noteDosName(NameSlot& named, std::uint32_t index) {
    if (named.fileByDosName == NameSlot::kNone)
      named.fileByDosName = index;
    else
      shared_.push_back({index, named.fileByDosName});
  }

  // The hashes are kept, so that a table grown past its reservation moves
  // no name's bytes to place it again.
  tsl::robin_pg_map<std::string, NameSlot, std::hash<std::string>, std::equal_to<std::string>,
                    std::allocator<std::pair<std::string, NameSlot>>, true>
      slots_;
  std::vector<SharedDosName> shared_;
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
void compareEntries(const ListReading& list, const std::vector<AreaFile>& area, NameTable& names,
                    std::vector<bool>& listed, Findings& findings) {
  for (std::size_t k = 0; k < list.entries.size(); ++k) {
    const ListedEntry& entry = list.entries[k];
    NameSlot& slot = names.slot(preparedName(entry.name));
    std::optional<std::size_t> found = NameTable::fileOf(slot);
    auto name = [&] { return cp437TextToUtf8(entry.name); };
    if (slot.firstEntry != NameSlot::kNone) {
      std::optional<std::uint64_t> size;
      if (found) size = area[*found].size;
      findings.add({FindingKind::listedTwice,
                    name(),
                    entry.line,
                    entry.listedSize,
                    size,
                    {},
                    list.entries[slot.firstEntry].line});
      continue;
    }
    slot.firstEntry = static_cast<std::uint32_t>(k);
    if (!found) {
      findings.add(
          {FindingKind::listedNotOnDisk, name(), entry.line, entry.listedSize, {}, {}, {}});
      continue;
    }
    listed[*found] = true;
    std::uint64_t size = area[*found].size;
    if (entry.listedSize != static_cast<double>(size))
      findings.add({FindingKind::sizeDiffers, name(), entry.line, entry.listedSize, size, {}, {}});
    if (size == 0)
      findings.add({FindingKind::emptyFile, name(), entry.line, entry.listedSize, size, {}, {}});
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

void compareUnlistedFiles(const std::vector<AreaFile>& area, NameTable& names,
                          const std::vector<bool>& listed,
                          const std::vector<std::string>& alsoLeftOut, Findings& findings) {
  auto shared = names.sharedDosNames().begin();
  for (std::size_t i = 0; i < area.size(); ++i) {
    const AreaFile& file = area[i];
    std::optional<std::string> dosName = dosNameOf(file);
    if (leftOutByName(file, dosName, alsoLeftOut)) continue;
    // A finding's names are UTF-8; a DOS name is code page 437.
    auto shownDosName = [&] {
      return dosName ? std::optional(cp437TextToUtf8(*dosName)) : std::nullopt;
    };
    if (!file.dosBytes || !isDosFileName(*file.dosBytes))
      findings.add({FindingKind::notDosName, file.hostName, {}, {}, file.size, shownDosName(), {}});
    if (shared != names.sharedDosNames().end() && shared->file == i) {
      std::optional<std::size_t> opened = NameTable::fileOf(names.slot(*dosName));
      findings.add({FindingKind::oneDosNameForTwo,
                    file.hostName,
                    {},
                    {},
                    file.size,
                    area[shared->earlier].hostName,
                    {},
                    shownDosName(),
                    opened ? std::optional(area[*opened].hostName) : std::nullopt});
      ++shared;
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
  NameTable names(area, list.entries.size(), alsoLeftOut);
  compareEntries(list, area, names, listed, findings);
  compareUnlistedFiles(area, names, listed, alsoLeftOut, findings);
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
