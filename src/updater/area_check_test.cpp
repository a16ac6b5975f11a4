#include "updater/area_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/dos_names.h"

namespace morval {
namespace {

std::vector<std::string> kindsAndNames(const std::vector<Finding>& findings) {
  std::vector<std::string> seen;
  for (const Finding& finding : findings)
    seen.push_back(std::to_string(static_cast<int>(finding.kind)) + " " + finding.name +
                   (finding.other ? " / " + *finding.other : ""));
  return seen;
}

ListReading listOf(std::vector<ListedEntry> entries) {
  ListReading list;
  list.entries = std::move(entries);
  return list;
}

// The matching as its rules say it, one name at a time against every file
// and every earlier entry: the table the check uses must find the same.
class PlainMatching {
 public:
  PlainMatching(const ListReading& list, const std::vector<AreaFile>& area,
                const std::vector<std::string>& alsoLeftOut)
      : list_(list), area_(area), alsoLeftOut_(alsoLeftOut) {}

  std::vector<Finding> findings() {
    std::vector<bool> listed(area_.size(), false);
    for (std::size_t k = 0; k < list_.entries.size(); ++k) compareEntry(k, listed);
    for (std::size_t i = 0; i < area_.size(); ++i) compareFile(i, listed);
    std::stable_sort(found_.begin(), found_.end(), [](const Finding& a, const Finding& b) {
      auto rank = [](FindingKind kind) {
        return std::find(std::begin(kFindingKinds), std::end(kFindingKinds), kind) -
               std::begin(kFindingKinds);
      };
      return rank(a.kind) < rank(b.kind);
    });
    return found_;
  }

 private:
  static std::string prepared(const std::string& name) {
    return upperDosName(withoutTrailingDot(name));
  }

  std::optional<std::size_t> fileFor(const std::string& name) const {
    for (std::size_t i = 0; i < area_.size(); ++i)
      if (area_[i].dosBytes && upperDosName(*area_[i].dosBytes) == name) return i;
    for (std::size_t i = 0; i < area_.size(); ++i)
      if (area_[i].dosBytes && shortDosName(*area_[i].dosBytes) == name) return i;
    return std::nullopt;
  }

  std::optional<std::string> dosNameOf(const AreaFile& file) const {
    if (!file.dosBytes) return std::nullopt;
    if (isDosFileName(*file.dosBytes)) return upperDosName(*file.dosBytes);
    if (isDosFileName(shortDosName(*file.dosBytes))) return shortDosName(*file.dosBytes);
    return std::nullopt;
  }

  void compareEntry(std::size_t k, std::vector<bool>& listed) {
    const ListedEntry& entry = list_.entries[k];
    std::string name = cp437TextToUtf8(entry.name);
    std::optional<std::size_t> file = fileFor(prepared(entry.name));
    for (std::size_t j = 0; j < k; ++j) {
      if (prepared(list_.entries[j].name) != prepared(entry.name)) continue;
      std::optional<std::uint64_t> size;
      if (file) size = area_[*file].size;
      found_.push_back({FindingKind::listedTwice,
                        name,
                        entry.line,
                        entry.listedSize,
                        size,
                        {},
                        list_.entries[j].line});
      return;
    }
    if (!file) {
      found_.push_back(
          {FindingKind::listedNotOnDisk, name, entry.line, entry.listedSize, {}, {}, {}});
      return;
    }
    listed[*file] = true;
    std::uint64_t size = area_[*file].size;
    if (entry.listedSize != static_cast<double>(size))
      found_.push_back(
          {FindingKind::sizeDiffers, name, entry.line, entry.listedSize, size, {}, {}});
    if (size == 0)
      found_.push_back({FindingKind::emptyFile, name, entry.line, entry.listedSize, size, {}, {}});
  }

  void compareFile(std::size_t i, const std::vector<bool>& listed) {
    const AreaFile& file = area_[i];
    if (leftOutOfListing(file, alsoLeftOut_)) return;
    std::optional<std::string> dosName = dosNameOf(file);
    std::optional<std::string> shownDosName =
        dosName ? std::optional(cp437TextToUtf8(*dosName)) : std::nullopt;
    if (!file.dosBytes || !isDosFileName(*file.dosBytes))
      found_.push_back(
          {FindingKind::notDosName, file.hostName, {}, {}, file.size, shownDosName, {}});
    for (std::size_t j = 0; dosName && j < i; ++j) {
      if (leftOutOfListing(area_[j], alsoLeftOut_) || dosNameOf(area_[j]) != dosName) continue;
      std::optional<std::size_t> opened = fileFor(*dosName);
      found_.push_back({FindingKind::oneDosNameForTwo,
                        file.hostName,
                        {},
                        {},
                        file.size,
                        area_[j].hostName,
                        {},
                        shownDosName,
                        opened ? std::optional(area_[*opened].hostName) : std::nullopt});
      break;
    }
    if (listed[i]) return;
    found_.push_back({FindingKind::onDiskNotListed, file.hostName, {}, {}, file.size, {}, {}});
    if (file.size == 0)
      found_.push_back({FindingKind::emptyFile, file.hostName, {}, {}, file.size, {}, {}});
  }

  const ListReading& list_;
  const std::vector<AreaFile>& area_;
  const std::vector<std::string>& alsoLeftOut_;
  std::vector<Finding> found_;
};

std::string shown(const std::vector<Finding>& findings) {
  std::ostringstream out;
  auto field = [&](const auto& value) {
    if (value)
      out << " " << *value;
    else
      out << " -";
  };
  for (const Finding& f : findings) {
    out << static_cast<int>(f.kind) << " " << f.name;
    field(f.line);
    field(f.listedSize);
    field(f.diskSize);
    field(f.other);
    field(f.otherLine);
    field(f.dosName);
    field(f.opens);
    out << "\n";
  }
  return out.str();
}

// Names drawn from a few letters in both cases, so that they meet often:
// the same letters in another case, long names whose short forms meet
// each other or a DOS name, a device's name, a trailing dot, no DOS bytes.
std::string drawnName(std::mt19937& random) {
  static const char* const kBases[] = {"a",        "A",        "ab",        "AB",
                                       "abcdefgh", "ABCDEFGH", "abcdefghi", "abcdefghij",
                                       "con",      "zkfiles",  "a b",       "morval"};
  static const char* const kExtensions[] = {"",     ".zip", ".ZIP", ".zi", ".zipx",
                                            ".bbs", ".",    ".tmp", ".z.p"};
  return std::string(kBases[random() % std::size(kBases)]) +
         kExtensions[random() % std::size(kExtensions)];
}

TEST(AreaComparisonTest, TheTableFindsWhatAPlainSearchFinds) {
  std::mt19937 random(37);
  for (int trial = 0; trial < 300; ++trial) {
    ListReading list;
    std::size_t entries = random() % 12;
    for (std::size_t k = 0; k < entries; ++k)
      list.entries.push_back(
          {drawnName(random), static_cast<long long>(10 + k), static_cast<double>(random() % 3)});
    std::vector<AreaFile> area;
    std::size_t files = random() % 12;
    for (std::size_t i = 0; i < files; ++i) {
      std::string name = drawnName(random);
      if (name.back() == '.') continue;  // no host file name ends so
      std::optional<std::string> dosBytes = name;
      if (random() % 10 == 0) dosBytes = std::nullopt;
      area.push_back({name, dosBytes, random() % 3, {}});
    }
    // One host name each, in byte order, as a listing hands them.
    std::sort(area.begin(), area.end(),
              [](const AreaFile& a, const AreaFile& b) { return a.hostName < b.hostName; });
    area.erase(
        std::unique(area.begin(), area.end(),
                    [](const AreaFile& a, const AreaFile& b) { return a.hostName == b.hostName; }),
        area.end());
    std::vector<std::string> alsoLeftOut;
    if (trial % 3 == 0) alsoLeftOut.push_back("ab.zip");
    ASSERT_EQ(shown(compareListWithArea(list, area, alsoLeftOut)),
              shown(PlainMatching(list, area, alsoLeftOut).findings()))
        << "trial " << trial;
  }
}

TEST(AreaComparisonTest, EntriesFindFilesByLettersInAnyCaseOrByTheShortFormOfALongName) {
  ListReading list = listOf({{"foo.zip", 10, 3}, {"VERYLONG.NAM", 11, 4}, {"README.", 12, 1}});
  std::vector<AreaFile> area{{"FOO.ZIP", "FOO.ZIP", 3},
                             {"readme", "readme", 1},
                             {"verylongname.txt", "verylongname.txt", 4}};
  EXPECT_EQ(kindsAndNames(compareListWithArea(list, area, {})),
            (std::vector<std::string>{"4 verylongname.txt / VERYLONG.NAM"}));
}

TEST(AreaComparisonTest, AnEntryTakesTheFileOfItsOwnLettersBeforeAShortForm) {
  ListReading list = listOf({{"ABCDEFGH.IJK", 10, 5}});
  std::vector<AreaFile> area{{"ABCDEFGH.IJK", "ABCDEFGH.IJK", 5},
                             {"abcdefghijk", "abcdefghijk", 9}};
  std::vector<Finding> findings = compareListWithArea(list, area, {});
  EXPECT_EQ(kindsAndNames(findings),
            (std::vector<std::string>{"1 abcdefghijk", "4 abcdefghijk / ABCDEFGH.IJK",
                                      "5 abcdefghijk / ABCDEFGH.IJK"}));
  // The same where the long name comes first in byte order.
  std::vector<AreaFile> longFirst{{"ABCDEFGHIJK", "ABCDEFGHIJK", 9},
                                  {"abcdefgh.ijk", "abcdefgh.ijk", 5}};
  EXPECT_EQ(kindsAndNames(compareListWithArea(list, longFirst, {})),
            (std::vector<std::string>{"1 ABCDEFGHIJK", "4 ABCDEFGHIJK / ABCDEFGH.IJK",
                                      "5 abcdefgh.ijk / ABCDEFGHIJK"}));
}

TEST(AreaComparisonTest, OwnFilesScratchFilesAndSettingNamesAreNeverUnlisted) {
  std::vector<AreaFile> area{
      {"zkfiles.bbs", "zkfiles.bbs", 9}, {"MORVAL.CFG", "MORVAL.CFG", 1},
      {"BUILD.ZK", "BUILD.ZK", 0},       {"MORVAL.TMP", "MORVAL.TMP", 0},
      {"MORVAL.LCK", "MORVAL.LCK", 0},   {".morval-copy.Ab12Cd", ".morval-copy.Ab12Cd", 0},
      {"Files.Bbs", "Files.Bbs", 2},     {"OTHER.TXT", "OTHER.TXT", 2}};
  EXPECT_EQ(kindsAndNames(compareListWithArea(listOf({}), area, {"FILES.BBS"})),
            (std::vector<std::string>{"1 OTHER.TXT"}));
}

// An empty file is told whether it is listed or not, once.
TEST(AreaComparisonTest, AnEmptyFileIsToldListedOrNot) {
  ListReading list = listOf({{"EMPTY.ZIP", 10, 0}, {"FULL.ZIP", 11, 5}});
  std::vector<AreaFile> area{
      {"EMPTY.ZIP", "EMPTY.ZIP", 0}, {"FULL.ZIP", "FULL.ZIP", 5}, {"NEW.ZIP", "NEW.ZIP", 0}};
  EXPECT_EQ(kindsAndNames(compareListWithArea(list, area, {})),
            (std::vector<std::string>{"1 NEW.ZIP", "3 EMPTY.ZIP", "3 NEW.ZIP"}));
}

TEST(AreaComparisonTest, ANameWithoutDosBytesIsNoDosNameAndFindsNoEntry) {
  std::vector<AreaFile> area{{"\xE2\x82\xAC.TXT", std::nullopt, 2}};
  EXPECT_EQ(kindsAndNames(compareListWithArea(listOf({}), area, {})),
            (std::vector<std::string>{"1 \xE2\x82\xAC.TXT", "4 \xE2\x82\xAC.TXT"}));
}

TEST(AreaComparisonTest, TheDosNameAFindingGivesIsUtf8) {
  // caf\u00e9 as the host names it (UTF-8) and as DOS bytes (code page 437).
  std::vector<AreaFile> area{{"caf\xC3\xA9_longname", "caf\x82_longname", 2},
                             {"caf\xC3\xA9_longnamex", "caf\x82_longnamex", 3}};
  std::vector<Finding> findings = compareListWithArea(listOf({}), area, {});
  EXPECT_EQ(kindsAndNames(findings),
            (std::vector<std::string>{"1 caf\xC3\xA9_longname", "1 caf\xC3\xA9_longnamex",
                                      "4 caf\xC3\xA9_longname / CAF\xC3\xA9_LON.GNA",
                                      "4 caf\xC3\xA9_longnamex / CAF\xC3\xA9_LON.GNA",
                                      "5 caf\xC3\xA9_longnamex / caf\xC3\xA9_longname"}));
  ASSERT_EQ(findings.size(), 5u);
  EXPECT_EQ(findings[4].dosName, "CAF\xC3\xA9_LON.GNA");
}

TEST(AreaComparisonTest, EntryNamesEndAtTheFirstBlankOrWhereAGluedSizeBegins) {
  EXPECT_EQ(entryName("FOO.ZIP      12,345  01-02-93 a file"), "FOO.ZIP");
  EXPECT_EQ(entryName("LONGNAME.ZIP1234,567 01-02-93"), "LONGNAME.ZIP");
  EXPECT_EQ(entryName("LONGNAME.ZIP0 01-02-93"), "LONGNAME.ZIP");
  EXPECT_EQ(entryName("LONGNAME.ZIP9,999 01-02-93"), "LONGNAME.ZIP");
  EXPECT_EQ(entryName("A_VERY_LONG_NAME.ZIP 12"), "A_VERY_LONG_NAME.ZIP");
  EXPECT_EQ(entryName(" indented text"), "");
}

}  // namespace
}  // namespace morval
