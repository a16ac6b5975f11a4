#include "updater/list_sync.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/memory_machine.h"
#include "support/sample_list.h"
#include "updater/totals_pass.h"

namespace morval {
namespace {

using Lines = std::vector<std::string>;

// An entry line with its size ending in column 21.
std::string row(const char* name, const char* size, const char* rest) {
  // The name is padded with blanks up to where the size begins: "A.ZIP" with size "1" is padded to
  // 20 characters, so the digit is column 21 and `rest` starts in column 24. A name longer than
  // that room would be cut.
  std::string line = name;
  line.resize(21 - std::string(size).size(), ' ');
  return line + size + "  " + rest;
}

// One entry and the lines expected for it; empty `lines` means that entryLines must refuse the
// entry.
struct EntryCase {
  const char* name;
  NewEntry entry;
  bool blankZero;
  Lines lines;
};

const FileDate kDate{1994, 3, 7};
const std::string kBar = std::string(32, ' ') + "| ";

// A size ends in column 21, which leaves nine columns after a full 12-character name. 1,234,567
// fills them exactly; 123,456,789 would need eleven, so it is written as nine bare digits;
// 1234567890 has ten digits even without separators and gives no line. A shorter name must not be
// touched by a separated size: after the 11 characters of ABCDEFGH.ZI, 12,345,678 would start in
// column 12, so it loses its separators.
const EntryCase kEntryCases[] = {
    {"NameSizeDateAndDescriptionInTheirColumns",
     {"TOOL.ZIP", 12345, kDate, {"A tool", "that works"}},
     false,
     {"TOOL.ZIP       12,345  03-07-94 A tool", kBar + "that works"}},
    {"TheDatesLeadingZeroIsBlankedWhenAsked",
     {"TOOL.ZIP", 999, kDate, {"x"}},
     true,
     {"TOOL.ZIP          999   3-07-94 x"}},
    {"AMillionReachesLeftOfColumn14",
     {"BIG.ZIP", 1234567, {2001, 12, 31}, {}},
     false,
     {"BIG.ZIP     1,234,567  12-31-01"}},
    {"AMillionAfterAFullNameIsGluedOnFromColumn13",
     {"ABCDEFGH.ZIP", 1234567, kDate, {}},
     false,
     {"ABCDEFGH.ZIP1,234,567  03-07-94"}},
    {"TenMillionAfterAFullNameLosesItsSeparators",
     {"ABCDEFGH.ZIP", 123456789, kDate, {}},
     false,
     {"ABCDEFGH.ZIP123456789  03-07-94"}},
    {"TenMillionAfterAShortNameKeepsThem",
     {"A.ZIP", 123456789, kDate, {}},
     false,
     {"A.ZIP     123,456,789  03-07-94"}},
    {"ASizeThatWouldTouchAShortNameLosesItsSeparators",
     {"ABCDEFGH.ZI", 12345678, kDate, {}},
     false,
     {"ABCDEFGH.ZI  12345678  03-07-94"}},
    {"ASizeThatCannotEndInColumn21GivesNoLine", {"ABCDEFGH.ZIP", 1234567890, kDate, {}}, false, {}},
};

class EntryLinesTest : public testing::TestWithParam<EntryCase> {};

TEST_P(EntryLinesTest, TheListReadsTheSizeBack) {
  EntryForm form;
  form.blankDateZero = GetParam().blankZero;
  Lines lines = entryLines(GetParam().entry, form);
  EXPECT_EQ(lines, GetParam().lines);
  for (const std::string& line : lines) EXPECT_LE(line.size(), 80u);
  if (!lines.empty()) {
    // A first column of 0 means that no size was found, so this checks that even a size glued to
    // its name is read back as a size.
    EXPECT_NE(sizeFirstColumn(lines[0]), 0) << lines[0];
  }
}

// The case names become part of the test names, so they must be unique and hold no blanks or
// punctuation.
INSTANTIATE_TEST_SUITE_P(Entries, EntryLinesTest, testing::ValuesIn(kEntryCases),
                         [](const auto& tested) { return std::string(tested.param.name); });

TEST(ListSyncTest, ASizeIsCorrectedInItsOwnPlaceAndForm) {
  struct Case {
    std::string line;
    std::uint64_t size;
    std::optional<std::string> corrected;
  };
  // The last digit stays in column 21 and the size grows or shrinks to the left. The separator
  // already in use is kept (dots in EURO.TXT), a comma is taken where there was none, and odd
  // grouping such as 1048,576 comes out regular. After a 12-character name 10,000,000 would need
  // ten of the nine columns left, so it goes in as bare digits; 1000000000 does not fit even so.
  const Case cases[] = {
      {"TINY.TXT          999  12-24-93 a small file", 1000,
       "TINY.TXT        1,000  12-24-93 a small file"},
      {"TINY.TXT        1,000  12-24-93 a small file", 7,
       "TINY.TXT            7  12-24-93 a small file"},
      {"EURO.TXT        1.000  12-24-93 dots", 2000000, "EURO.TXT    2.000.000  12-24-93 dots"},
      {"BIG.ZIP      1048,576   1-15-94 odd", 1048577, "BIG.ZIP     1,048,577   1-15-94 odd"},
      {"ABCDEFGH.ZIP  999,999  date", 1000000, "ABCDEFGH.ZIP1,000,000  date"},
      {"ABCDEFGH.ZIP  999,999  date", 10000000, "ABCDEFGH.ZIP 10000000  date"},
      {"ABCDEFGH.ZIP  999,999  date", 1000000000, std::nullopt},
      {"NOSIZE.TXT    text here", 5, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(withSize(c.line, c.size), c.corrected) << c.line;
}

TEST(ListSyncTest, TheContinuationPrefixIsLearnedFromTheList) {
  Lines header(9, "header");
  auto prefixOf = [&](Lines entries) {
    Lines lines = header;
    lines.insert(lines.end(), entries.begin(), entries.end());
    return entryFormOf(lines, false).continuationPrefix;
  };
  // The learned prefix keeps the line's own indent and mark: 26 blanks, "+" and a blank, not the
  // default 32 and "|".
  EXPECT_EQ(prefixOf({row("A.ZIP", "1", "01-01-94 a"), "                          + more"}),
            std::string(26, ' ') + "+ ");
  // Without a mark the prefix is the blanks alone; no "|" is put in.
  EXPECT_EQ(prefixOf({row("A.ZIP", "1", "01-01-94 a"), "                                more"}),
            std::string(32, ' '));
  EXPECT_EQ(prefixOf({row("A.ZIP", "1", "01-01-94 a")}), kBar);
  EXPECT_EQ(prefixOf({"         ", row("A.ZIP", "1", "01-01-94 a")}),
            kBar);  // a blank line teaches nothing
}

// A list of nine header lines and the entries given; the area's files
// are those given, the findings the check's.
struct SyncScene {
  Lines entries;
  std::vector<AreaFile> area;
  bool prune = false;

  Lines lines() const {
    Lines all(9, "HEADER");
    all.insert(all.end(), entries.begin(), entries.end());
    return all;
  }
  // Runs the sync's steps without files or a runtime: builds the reading by hand, compares it with
  // the area, turns the files to add into entries dated 03-07-94, and changes the lines. Both
  // filesToAdd and syncedLines report into the same `outcome`, so a skipped file and a skipped
  // entry end up in one list.
  Lines synced(SyncOutcome& outcome, std::vector<NewEntry> additions = {}) const {
    Lines all = lines();
    ListReading reading;
    UnreadSizes told;
    for (std::size_t i = 9; i < all.size(); ++i) {
      std::string name = entryName(all[i]);
      // Continuation lines, known here by eight leading blanks, and lines without a name are no
      // entries and must not reach the comparison.
      if (all[i].starts_with("        ") || name.empty()) continue;
      reading.entries.push_back({name, static_cast<long long>(i + 1), 0});
      int first = sizeFirstColumn(all[i]);
      std::string digits;
      // Columns count from 1 and indexes from 0. For "12,345" the size runs from column 16 to 21,
      // so indexes 15 to 20 are read and the digits 12345 kept. With `first` 0 the start wraps
      // round to a huge index, and the test of `first` ends the loop before the line is touched.
      for (std::size_t at = static_cast<std::size_t>(first) - 1; first != 0 && at < 21; ++at)
        if (all[i][at] >= '0' && all[i][at] <= '9') digits += all[i][at];
      // std::stod throws on an empty string, so a line without digits is given size 0 instead.
      reading.entries.back().listedSize = digits.empty() ? 0 : std::stod(digits);
    }
    SyncRequest request;
    request.area = area;
    request.prune = prune;
    std::vector<Finding> findings = compareListWithArea(reading, area, {});
    // The loop dereferences dosBytes, so it relies on filesToAdd leaving out files that have none.
    for (const AreaFile* file : filesToAdd(findings, request, outcome))
      additions.push_back({*file->dosBytes, file->size, kDate, {"new " + file->hostName}});
    return syncedLines(all, findings, additions, entryFormOf(all, false), request, outcome);
  }
};

// Drops the nine header lines; the list must have at least that many.
Lines tail(const Lines& lines) { return Lines(lines.begin() + 9, lines.end()); }

TEST(ListSyncTest, ASortedListKeepsItsOrderAndAnotherGetsItsNewEntriesAfterItsLastEntry) {
  const std::string b = row("B.ZIP", "1", "01-01-94 b"), moreOfB = "        | more of b",
                    d = row("D.ZIP", "1", "01-01-94 d"), footer = "(footer)";
  const std::string newA = row("A.ZIP", "2", "03-07-94 new A.ZIP"),
                    newC = row("C.ZIP", "3", "03-07-94 new C.ZIP"),
                    newE = row("E.ZIP", "5", "03-07-94 new E.ZIP");
  SyncScene sorted{{b, moreOfB, d, footer},
                   {{"A.ZIP", "A.ZIP", 2},
                    {"B.ZIP", "B.ZIP", 1},
                    {"C.ZIP", "C.ZIP", 3},
                    {"D.ZIP", "D.ZIP", 1},
                    {"E.ZIP", "E.ZIP", 5}}};
  SyncOutcome outcome;
  // C.ZIP goes before D.ZIP and thus after B.ZIP's continuation line, which stays with its entry.
  // E.ZIP comes after every listed name, yet goes before the footer, which is no entry.
  EXPECT_EQ(tail(sorted.synced(outcome)), (Lines{newA, b, moreOfB, newC, d, newE, footer}));
  EXPECT_EQ(outcome.added, (Lines{"A.ZIP", "C.ZIP", "E.ZIP"}));

  SyncScene unsorted = sorted;
  // With D.ZIP before B.ZIP the name order is broken, so the three new entries go together after
  // the last entry and its continuation line.
  unsorted.entries = {d, b, moreOfB, footer};
  SyncOutcome second;
  EXPECT_EQ(tail(unsorted.synced(second)), (Lines{d, b, moreOfB, newA, newC, newE, footer}));
}

TEST(ListSyncTest, PruneTakesAGoneEntryWithItsContinuationLinesAndWithoutItTheyAreTold) {
  SyncScene scene{
      {row("GONE.ZIP", "1", "01-01-94 gone"), "        | more of it",
       row("KEPT.ZIP", "7", "01-01-94 kept"), "        | more of kept", "\xBA art line"},
      {{"KEPT.ZIP", "KEPT.ZIP", 7}}};
  SyncOutcome told;
  // Without `prune` the list must come back unchanged, header included; the two skips are the gone
  // file and the art line.
  EXPECT_EQ(scene.synced(told), scene.lines());
  EXPECT_TRUE(told.diff.empty());
  ASSERT_EQ(told.skipped.size(), 2u);
  EXPECT_EQ(told.skipped[0].name, "GONE.ZIP");

  scene.prune = true;
  SyncOutcome pruned;
  EXPECT_EQ(tail(scene.synced(pruned)), (Lines{row("KEPT.ZIP", "7", "01-01-94 kept"),
                                               "        | more of kept", "\xBA art line"}));
  EXPECT_EQ(pruned.removed, Lines{"GONE.ZIP"});
  // The art line names no file: it stays, and is told.
  ASSERT_EQ(pruned.skipped.size(), 1u);
  EXPECT_EQ(pruned.skipped[0].why, "its line is not a file's entry");
}

TEST(ListSyncTest, TheDiffShowsEachChangeWithThreeLinesAround) {
  SyncScene scene{{row("A.ZIP", "1", "01-01-94 a"), row("B.ZIP", "1", "01-01-94 b"),
                   row("C.ZIP", "1", "01-01-94 c"), row("D.ZIP", "1", "01-01-94 d"),
                   row("E.ZIP", "1", "01-01-94 e"), row("F.ZIP", "1", "01-01-94 f"),
                   row("G.ZIP", "1", "01-01-94 g"), row("H.ZIP", "1", "01-01-94 h"),
                   row("I.ZIP", "1", "01-01-94 i")},
                  {}};
  for (const char* name : {"A.ZIP", "C.ZIP", "D.ZIP", "E.ZIP", "F.ZIP", "G.ZIP", "H.ZIP"})
    scene.area.push_back({name, name, 1});
  // The listed size is 1, so this makes A.ZIP a correction, shown in the diff as a removed and an
  // added line.
  scene.area[0].size = 2;  // A.ZIP: line 10
  scene.prune = true;      // B.ZIP (line 11) and I.ZIP (line 18) are gone
  SyncOutcome outcome;
  scene.synced(outcome);
  EXPECT_EQ(outcome.diff,
            (Lines{"--- ZKFILES.BBS", "+++ ZKFILES.BBS", "@@ -7,8 +7,7 @@", " HEADER", " HEADER",
                   " HEADER", "-" + row("A.ZIP", "1", "01-01-94 a"),
                   "+" + row("A.ZIP", "2", "01-01-94 a"), "-" + row("B.ZIP", "1", "01-01-94 b"),
                   " " + row("C.ZIP", "1", "01-01-94 c"), " " + row("D.ZIP", "1", "01-01-94 d"),
                   " " + row("E.ZIP", "1", "01-01-94 e"), "@@ -15,4 +14,3 @@",
                   " " + row("F.ZIP", "1", "01-01-94 f"), " " + row("G.ZIP", "1", "01-01-94 g"),
                   " " + row("H.ZIP", "1", "01-01-94 h"), "-" + row("I.ZIP", "1", "01-01-94 i")}));
  EXPECT_EQ(outcome.corrected, Lines{"A.ZIP"});
  EXPECT_EQ(outcome.removed, (Lines{"B.ZIP", "I.ZIP"}));

  // Changes six lines apart share their context: one hunk, as diff -u gives.
  scene.area.insert(scene.area.begin() + 1, {"B.ZIP", "B.ZIP", 1});
  // Index 6 is G.ZIP only once B.ZIP has been put back; before that insertion it would be H.ZIP.
  scene.area.erase(scene.area.begin() + 6);  // G.ZIP (line 16) is gone
  scene.area.push_back({"I.ZIP", "I.ZIP", 1});
  SyncOutcome near;
  scene.synced(near);
  ASSERT_EQ(near.diff.size(), 16u);
  EXPECT_EQ(near.diff[2], "@@ -7,12 +7,11 @@");
  EXPECT_EQ(near.removed, Lines{"G.ZIP"});
}

// A file listed twice keeps both its lines; the second is told with the
// first's line.
TEST(ListSyncTest, AFileListedTwiceIsToldWithItsFirstLine) {
  SyncScene scene{{row("A.ZIP", "1", "01-01-94 a"), row("B.ZIP", "2", "01-01-94 b"),
                   row("A.ZIP", "1", "01-01-94 a again")},
                  {{"A.ZIP", "A.ZIP", 1}, {"B.ZIP", "B.ZIP", 2}}};
  SyncOutcome outcome;
  EXPECT_EQ(tail(scene.synced(outcome)), scene.entries);
  ASSERT_EQ(outcome.skipped.size(), 1u);
  EXPECT_EQ(outcome.skipped[0].name + ": " + outcome.skipped[0].why,
            "A.ZIP: listed twice (first on line 10)");
}

TEST(ListSyncTest, FilesWithoutADosNameOrEmptyAreToldNotAdded) {
  // Each refused file fails for its own reason: a size of 0, no DOS bytes at all, and DOS bytes
  // that still form no DOS name, with a blank and nine characters before the dot.
  SyncScene scene{{},
                  {{"EMPTY.ZIP", "EMPTY.ZIP", 0},
                   {"OK.ZIP", "OK.ZIP", 1},
                   {"caf\xC3\xA9.zip", std::nullopt, 3},
                   {"long name.zip", "long name.zip", 4}}};
  SyncOutcome outcome;
  scene.synced(outcome);
  EXPECT_EQ(outcome.added, Lines{"OK.ZIP"});
  Lines skipped;
  for (const SyncSkip& skip : outcome.skipped) skipped.push_back(skip.name + ": " + skip.why);
  EXPECT_EQ(skipped, (Lines{"EMPTY.ZIP: it is empty", "caf\xC3\xA9.zip: it has no DOS name",
                            "long name.zip: it has no DOS name"}));
}

TEST(ListSyncTest, ASettingsTextIsTakenInCodePage437) {
  // The accented e becomes byte 82 and the full block byte DB; the euro sign has no place in code
  // page 437 and becomes "?".
  EXPECT_EQ(cp437OfSetting("caf\xC3\xA9 \xE2\x96\x88 \xE2\x82\xAC"), "caf\x82 \xDB ?");
  EXPECT_EQ(cp437OfSetting("caf\x82"), "caf\x82");  // not UTF-8: taken as it is
}

// The whole run on the in-memory machine: the sample list in step with its
// files in C:\, and one file it lacks.
struct SyncMachine : MemoryMachine {
  SyncMachine() : MemoryMachine(sample::config(), sample::updatedList()) {
    for (auto [name, size] : {std::pair{"ARJ241.EXE", 233472},
                              {"PKZ204G.EXE", 202574},
                              {"TINY.TXT", 999},
                              {"BIG.ZIP", 1048576}})
      files.putFile(std::string("C:\\") + name, std::string(static_cast<std::size_t>(size), 'z'));
    files.putFile("C:\\NEW.TXT", "new");
    files.setModified("C:\\NEW.TXT", {1994, 5, 1});
  }
  // The area is listed at the moment of this call, so files put on the machine later are not in
  // the request.
  ListSync sync() {
    ListSync asked;
    asked.request.area = files.filesInArea().value;
    return asked;
  }
  // Each run gets a fresh runtime. The sync is handed over by pointer, so its outcome can be read
  // from the caller's `asked` afterwards.
  void run(ListSync& asked) {
    runtime.reset();
    runtime.emplace(platform);
    runMorval(*runtime, &asked);
  }
};

TEST(SyncPassTest, TheRunAddsTheEntryAndCountsItInTheHeader) {
  SyncMachine machine;
  ListSync asked = machine.sync();
  machine.run(asked);
  ASSERT_TRUE(machine.completed()) << machine.printed();
  Lines lines = sample::listLines();
  // The four listed files make 1,485,621 bytes; the 3 bytes of NEW.TXT bring the total to
  // 1,485,624 and the count to 5. This shows that the totals are worked out with the added entry.
  lines[7] = sample::infoLine("1,485,624", "5");
  lines.push_back("NEW.TXT             3   5-01-94");
  EXPECT_EQ(machine.list(), sample::crlf(lines));
  EXPECT_TRUE(asked.outcome.ran);
  EXPECT_EQ(asked.outcome.added, Lines{"NEW.TXT"});
  EXPECT_FALSE(machine.files.exists("C:\\MORVAL.TMP"));
}

TEST(SyncPassTest, ASyncWhoseCopyFailsLeavesTheListAndTellsNoChange) {
  SyncMachine machine;
  ListSync asked = machine.sync();
  // The replace is refused with access denied, so the changed list never takes the old one's
  // place: the list must stay byte for byte as it was, and `ran` must stay false so that no change
  // is reported.
  machine.faults.failCall(FaultyFiles::Call::Replace, 1, DosStatus::fail(dos::kAccessDenied));
  machine.run(asked);
  EXPECT_TRUE(machine.showedHelp());
  EXPECT_EQ(machine.list(), sample::updatedList());
  EXPECT_FALSE(asked.outcome.ran);
}

}  // namespace
}  // namespace morval
