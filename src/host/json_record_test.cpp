/*
 * Checks the JSON form of a run's record in both directions. A RunRecord goes through recordJson
 * and jsonLine to one line of text, which is parsed and given to recordOf, and the fields that
 * come back are compared with those that went in. Hand-written objects then show what recordOf
 * refuses and what it takes as left out. The tests share no state and touch no files, so they can
 * run in any order.
 */
#include "host/json_record.h"

#include <gtest/gtest.h>

namespace morval {
namespace {

TEST(RunRecordTest, ARecordReadsBackAsItWasWritten) {
  RunRecord updated{"/srv/a",
                    "updated",
                    0,
                    RunSummary{28, 3971416, 8, ""},
                    true,
                    std::nullopt,
                    {"w1", "w2"},
                    " Done ......\r\n",
                    {"Trial run: nothing was written."}};
  // The braces stop after the warnings, so dosOutput and trialReport keep their defaults; the loop
  // thus also compares fields that were never set.
  RunRecord failed{"/srv/b", "failed", 1, std::nullopt, false, "the file does not exist", {}};
  for (const RunRecord& record : {updated, failed}) {
    nlohmann::json object = nlohmann::json::parse(jsonLine(recordJson(record)));
    std::optional<RunRecord> back = recordOf(object);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->path, record.path);
    EXPECT_EQ(back->outcome, record.outcome);
    EXPECT_EQ(back->exitStatus, record.exitStatus);
    EXPECT_EQ(back->summary.has_value(), record.summary.has_value());
    if (record.summary) {
      EXPECT_EQ(back->summary->entryCount, record.summary->entryCount);
      EXPECT_EQ(back->summary->totalBytes, record.summary->totalBytes);
      EXPECT_EQ(back->summary->headerLine, record.summary->headerLine);
    }
    EXPECT_EQ(back->trial, record.trial);
    EXPECT_EQ(back->cause, record.cause);
    EXPECT_EQ(back->warnings, record.warnings);
    EXPECT_EQ(back->dosOutput, record.dosOutput);
    EXPECT_EQ(back->trialReport, record.trialReport);
  }
  nlohmann::json object = recordJson(failed);
  // A run with no summary gives no counts at all, which keeps it apart from an area that was
  // listed and held 0 files.
  EXPECT_TRUE(object["fileCount"].is_null() && object["byteCount"].is_null() &&
              object["headerLine"].is_null());
  EXPECT_EQ(object["type"], "area");
  EXPECT_EQ(object["schema"], kRecordSchema);
  EXPECT_EQ(recordJson(updated)["byteCount"], 3971416);  // a whole number, not 3971416.0
}

TEST(RunRecordTest, ASyncsNamesReadBackAndATrialCarriesItsDiffInUtf8) {
  SyncOutcome sync;
  sync.added = {"NEW.ZIP"};
  sync.corrected = {"TINY.TXT"};
  sync.removed = {"GONE.ZIP", "OLD.ZIP"};
  sync.skipped = {{"long name.zip", "it has no DOS name"}};
  sync.warnings = {"BAD.ZIP: it cannot be read"};
  // The last byte, 0xDB, is the full block in code page 437 and is not valid UTF-8 here; the
  // object must carry it as U+2588, the three bytes E2 96 88.
  sync.diff = {"+NEW.ZIP          1   5-01-94 \xDB"};
  for (bool trial : {false, true}) {
    RunRecord record{"/srv/a", "updated", 0, RunSummary{1, 1, 8, ""}, trial, std::nullopt, {}};
    record.sync = sync;
    nlohmann::json object = nlohmann::json::parse(jsonLine(recordJson(record)));
    std::optional<RunRecord> back = recordOf(object);
    ASSERT_TRUE(back && back->sync);
    EXPECT_EQ(back->sync->added, sync.added);
    EXPECT_EQ(back->sync->corrected, sync.corrected);
    EXPECT_EQ(back->sync->removed, sync.removed);
    // Asserted, not just expected, because the next line indexes the first element.
    ASSERT_EQ(back->sync->skipped.size(), 1u);
    EXPECT_EQ(back->sync->skipped[0].why, "it has no DOS name");
    EXPECT_EQ(back->sync->warnings, sync.warnings);
    EXPECT_EQ(object["sync"].contains("diff"), trial);
    if (trial) {
      EXPECT_EQ(object["sync"]["diff"][0], "+NEW.ZIP          1   5-01-94 \xE2\x96\x88");
    }
  }
  RunRecord plain{"/srv/a", "updated", 0, std::nullopt, false, std::nullopt, {}};
  EXPECT_FALSE(recordJson(plain).contains("sync"));
}

TEST(RunRecordTest, OneLineAlwaysEvenForBytesThatAreNotUtf8) {
  // Each 0xE9 would start a three-byte UTF-8 sequence, but none follows, so each becomes U+FFFD
  // (EF BF BD). The line feed in the cause must come out escaped, since areaEndOf finds a record
  // by taking the last line of the output.
  RunRecord record{"/srv/\xE9t\xE9", "failed", 1, std::nullopt, false, "line\none", {}};
  std::string line = jsonLine(recordJson(record));
  EXPECT_EQ(line.find('\n'), std::string::npos) << line;
  EXPECT_EQ(nlohmann::json::parse(line)["area"], "/srv/\xEF\xBF\xBDt\xEF\xBF\xBD");
}

TEST(RunRecordTest, WhatIsNotARecordIsRefused) {
  // In turn: not an object, an empty one, no exit status, an outcome or exit status of the wrong
  // JSON type, the type a board's total carries, and no type.
  for (const char* text : {"[]", "{}", "{\"type\":\"area\",\"outcome\":\"updated\"}",
                           "{\"type\":\"area\",\"outcome\":1,\"exitStatus\":0}",
                           "{\"type\":\"area\",\"outcome\":\"updated\",\"exitStatus\":\"0\"}",
                           "{\"type\":\"board\",\"outcome\":\"updated\",\"exitStatus\":0}",
                           "{\"outcome\":\"updated\",\"exitStatus\":0}"})
    EXPECT_FALSE(recordOf(nlohmann::json::parse(text))) << text;
  // Null in an optional member reads as if it were left out, and a null trial as false.
  std::optional<RunRecord> nulls = recordOf(nlohmann::json::parse(
      "{\"type\":\"area\",\"outcome\":\"failed\",\"exitStatus\":1,\"trial\":null,"
      "\"headerLine\":null,\"warnings\":null,\"cause\":null,\"dosOutput\":null}"));
  ASSERT_TRUE(nulls);
  EXPECT_FALSE(nulls->summary || nulls->cause || nulls->trial || nulls->dosOutput);
  std::optional<RunRecord> check = recordOf(nlohmann::json::parse(
      "{\"type\":\"check\",\"outcome\":\"out of step\",\"exitStatus\":1,\"findingCount\":3}"));
  ASSERT_TRUE(check);
  EXPECT_TRUE(check->check);
  EXPECT_EQ(check->findings, 3);
}

// BoardTotals::add counts by these words, so status 4 must give "busy" for an area to stay out of
// the failed count.
TEST(RunRecordTest, OutcomeOfEachExitStatus) {
  EXPECT_EQ(outcomeOfStatus(0), "updated");
  EXPECT_EQ(outcomeOfStatus(4), "busy");
  for (int status : {1, 2, 3}) EXPECT_EQ(outcomeOfStatus(status), "failed");
}

}  // namespace
}  // namespace morval
