/*
 * Checks the test that tells a file entry line from other list lines, and the message given when
 * the info line would land on or below such an entry. The first test runs a table of lines through
 * the predicate. The second compares whole messages, whose wording depends on the configured
 * number and on the line found in the way.
 */
#include "updater/info_line_place.h"

#include <gtest/gtest.h>

#include "platform/cp437.h"
#include "support/sample_list.h"

namespace morval {
namespace {

// The date fills columns 24-31, so an entry cut to 31 characters still counts, while one cut to 30
// has lost the last digit of its year and does not.
TEST(InfoLinePlaceTest, AFileEntryHasANameASizeEndingInColumn21AndADateFrom24) {
  const struct {
    std::string line;
    bool entry;
  } cases[] = {
      {sample::entry("PKZ204G.EXE", "202,574", "11-01-93", "PKZIP 2.04g"), true},
      {sample::entry("ARJ241.EXE", "233,472", " 3-08-93", "the zero blanked"), true},
      {sample::entry("ABCDEFGH.ZIP", "1", "03/08/93", ""), true},
      {"UPLOAD.ZIP      1,234  07-16-93 an upload", true},
      {"UPLOAD.ZIP     1,234  07-16-93 a column off", false},
      {sample::entry("A.ZIP", "12", "03-08-93", "").substr(0, 31), true},
      {std::string(31, ' ') + "| that causes the system to crash", false},
      {sample::framed("  Name         Size     Date     Description"), false},
      {"       Files uploaded this week: 12,345 bytes", false},
      {sample::rule("\xC9", "\xBB"), false},
      {"", false},
      {" PKZ204G.EXE     202,574  11-01-93 led by a blank", false},
      {sample::entry("PKZ204G.EXE", "202,574", "11-01", "no year"), false},
      {sample::entry("PKZ204G.EXE", "202x574", "11-01-93", "not a size"), false},
      {"PKZ204G.EXE     202,5741  11-01-93 size past column 21", false},
      {"THIS IS A LONG TITLE 12345  11-01-93", false},
      {sample::entry("PKZ204G.EXE", "202,574", "11-01-93", "").substr(0, 30), false},
  };
  // The brackets make leading blanks and an empty line visible in a failure.
  for (const auto& c : cases) EXPECT_EQ(isFileEntryLine(c.line), c.entry) << "[" << c.line << "]";
}

TEST(InfoLinePlaceTest, TheCauseNamesTheLineAndWhatToDo) {
  const ShownText asIs = [](const std::string& text) { return text; };
  EXPECT_EQ(whyTheInfoLineIsMisplaced(8, 7, "PKZ204G.EXE", asIs),
            "the info line would replace line 8, and line 7 above it is a file entry "
            "(\"PKZ204G.EXE\"); nothing was written: add header lines above the entries, or "
            "change line 3 of MORVAL.CFG");
  EXPECT_EQ(whyTheInfoLineIsMisplaced(8.5f, 9, std::string(50, 'x'), asIs),
            "the info line would replace line 9, and that line is a file entry (\"" +
                std::string(40, 'x') +
                "...\"); nothing was written: add header lines above the entries, or change "
                "line 3 of MORVAL.CFG");
  EXPECT_EQ(whyTheInfoLineIsMisplaced(0.5f, 1, "top", asIs),
            "line 3 of MORVAL.CFG gives 0.5, below 1, so the info line would replace line 1 "
            "(\"top\"); nothing was written: give the number of a header line there");
  // A long line is cut by its characters, not by the bytes it is shown in.
  std::string cut = whyTheInfoLineIsMisplaced(8, 8, std::string(50, '\x82'), cp437TextToUtf8);
  // Each 82h becomes two bytes of UTF-8, so the 40 characters kept take 80 bytes; a cut at 40
  // bytes would show only 20.
  std::string accents;
  for (int i = 0; i < 40; ++i) accents += "\xC3\xA9";
  EXPECT_NE(cut.find("(\"" + accents + "...\")"), std::string::npos) << cut;
}

}  // namespace
}  // namespace morval
