#include "host/run_record.h"

#include <gtest/gtest.h>

namespace morval {
namespace {

TEST(RunRecordTest, ARecordReadsBackAsItWasWritten) {
  RunRecord updated{"/srv/a", "updated",    0,           RunSummary{28, 3971416, 8, ""},
                    true,     std::nullopt, {"w1", "w2"}};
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
  }
  nlohmann::json object = recordJson(failed);
  EXPECT_TRUE(object["files"].is_null() && object["bytes"].is_null() &&
              object["header_line"].is_null());
  EXPECT_EQ(recordJson(updated)["bytes"], 3971416);  // a whole number, not 3971416.0
}

TEST(RunRecordTest, OneLineAlwaysEvenForBytesThatAreNotUtf8) {
  RunRecord record{"/srv/\xE9t\xE9", "failed", 1, std::nullopt, false, "line\none", {}};
  std::string line = jsonLine(recordJson(record));
  EXPECT_EQ(line.find('\n'), std::string::npos) << line;
  EXPECT_EQ(nlohmann::json::parse(line)["path"], "/srv/\xEF\xBF\xBDt\xEF\xBF\xBD");
}

TEST(RunRecordTest, WhatIsNotARecordIsRefused) {
  for (const char* text : {"[]", "{}", "{\"outcome\":\"updated\"}", "{\"outcome\":1,\"exit\":0}",
                           "{\"outcome\":\"updated\",\"exit\":\"0\"}"})
    EXPECT_FALSE(recordOf(nlohmann::json::parse(text))) << text;
  std::optional<RunRecord> nulls =
      recordOf(nlohmann::json::parse("{\"outcome\":\"failed\",\"exit\":1,\"trial\":null,"
                                     "\"header_line\":null,\"warnings\":null,\"cause\":null}"));
  ASSERT_TRUE(nulls);
  EXPECT_FALSE(nulls->summary || nulls->cause || nulls->trial);
}

TEST(RunRecordTest, OutcomeOfEachExitStatus) {
  EXPECT_EQ(outcomeOfStatus(0), "updated");
  EXPECT_EQ(outcomeOfStatus(4), "busy");
  for (int status : {1, 2, 3}) EXPECT_EQ(outcomeOfStatus(status), "failed");
}

}  // namespace
}  // namespace morval
