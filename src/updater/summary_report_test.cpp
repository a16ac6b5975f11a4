/*
 * Checks the operator's report texts and the line rules beneath them, on lists built in memory.
 * The expected strings are written out in full, so a change of wording in the report must be made
 * here too.
 */
#include "updater/summary_report.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/sample_list.h"

namespace morval {
namespace {

TEST(RunReportTest, TheReplacedLineIsCountedAsTheHeaderPassCounts) {
  EXPECT_EQ(replacedLineOf(8), 8);
  EXPECT_EQ(replacedLineOf(8.5f), 9);
  EXPECT_EQ(replacedLineOf(1), 1);
  EXPECT_EQ(replacedLineOf(0), 1);
  EXPECT_EQ(replacedLineOf(-3), 1);
  EXPECT_EQ(replacedLineOf(std::numeric_limits<float>::quiet_NaN()), 1);
  // Exercises the cap: 1e30 is far beyond long long. Only a lower bound is checked, as 1e15 has no
  // exact float value.
  EXPECT_GT(replacedLineOf(1e30f), 1000000000L);  // no endless count
}

TEST(RunReportTest, SummaryGroupsTheTotals) {
  RunSummary summary{28, 3971416, 8, ""};
  EXPECT_EQ(summaryLine(summary, "C:\\BBS\\FILES", false),
            "C:\\BBS\\FILES: 28 files, 3,971,416 bytes; header line 8 updated");
  summary.entryCount = 1;
  summary.totalBytes = 999;
  EXPECT_EQ(summaryLine(summary, "C:\\", true),
            "C:\\: 1 file, 999 bytes; header line 8 would be updated (trial run, nothing written)");
  summary.entryCount = 0;
  summary.totalBytes = 0;
  EXPECT_EQ(summaryLine(summary, "C:\\", false), "C:\\: 0 files, 0 bytes; header line 8 updated");
}

// The cleaned list is built by hand, so no clean-up pass runs here. The empty line and the line of
// three blanks are the two dropped, A.ZIP loses its date's zero, and B.ZIP its three trailing
// blanks.
TEST(RunReportTest, TheTrialReportCountsWhatTheCleanUpDoesAndShowsTheHeaderLine) {
  using sample::entry;
  std::vector<std::string> before = sample::header();
  before.push_back(entry("A.ZIP", "10", "01-02-93", "one"));
  before.push_back("");
  // Its first 23 columns are blank, so it tests that the empty line before it is counted as
  // dropped and not paired with it.
  before.push_back(std::string(31, ' ') + "| a continuation under blanks");
  before.push_back("   ");
  before.push_back(entry("B.ZIP", "20", "11-02-93", "two") + "   ");
  std::vector<std::string> cleaned = sample::header();
  cleaned.push_back(entry("A.ZIP", "10", " 1-02-93", "one"));
  cleaned.push_back(std::string(31, ' ') + "| a continuation under blanks");
  cleaned.push_back(entry("B.ZIP", "20", "11-02-93", "two"));
  std::vector<std::string> after = cleaned;
  after[7] = "NEW INFO LINE";

  // The literal is split after \xAF because the D that follows is a hex digit and would be read as
  // part of the escape. The report drops the leading blank and keeps the trailing one.
  RunSummary summary{2, 30, 8,
                     " \xAF"
                     "Dirrectory Contains 30 Bytes In 2 Files.\xAE "};
  std::vector<std::string> report =
      trialReport({sample::crlf(before), sample::crlf(cleaned), sample::crlf(after)}, summary);
  ASSERT_EQ(report.size(), 5u);
  EXPECT_EQ(report[1],
            "  info line: \xAF"
            "Dirrectory Contains 30 Bytes In 2 Files.\xAE ");
  EXPECT_EQ(report[2],
            "  clean-up: 2 blank lines dropped, 1 date changed, 1 other line cut at column 80 or "
            "trimmed of trailing blanks");
  EXPECT_EQ(report[3], "  line 8 before: " + sample::header()[7]);
  EXPECT_EQ(report[4], "  line 8 after:  NEW INFO LINE");

  // With no cleaned version, the report has to take its line before from the original list.
  std::vector<std::string> untouched =
      trialReport({sample::crlf(before), std::nullopt, sample::crlf(after)}, summary);
  EXPECT_EQ(untouched[2], "  clean-up: not run (lines 4 and 5 of MORVAL.CFG are both N)");

  // A list a run leaves byte for byte as it is.
  std::vector<std::string> same =
      trialReport({sample::crlf(after), sample::crlf(after), sample::crlf(after)}, summary);
  EXPECT_EQ(same,
            (std::vector<std::string>{
                "Trial run: nothing was written. A real run would change nothing.", report[1]}));
}

TEST(RunReportTest, LinesAreSplitAsTheProgramReadsThem) {
  // The lone CR ends b, the lone LF stays within the third line, and the e after the 1Ah is never
  // read.
  EXPECT_EQ(dosLines("a\r\nb\rc\nd\r\n\x1A"
                     "e\r\n"),
            (std::vector<std::string>{"a", "b", "c\nd"}));
  EXPECT_EQ(dosLines("last"), std::vector<std::string>{"last"});
  EXPECT_TRUE(dosLines("").empty());
}

}  // namespace
}  // namespace morval
