#include "host/check_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace morval {
namespace {

// A kind's lines give each size in bytes, "1 byte" for one, and stand in
// columns as a terminal shows them, a UTF-8 name counted by its characters.
TEST(CheckReportTest, AKindsLinesStandInColumnsAndSayEachSizeRight) {
  CheckFindings found;
  found.findings = {{FindingKind::onDiskNotListed, "caf\xC3\xA9.zip", {}, {}, 1, {}, {}},
                    {FindingKind::onDiskNotListed, "abcde.zip", {}, {}, 1234, {}, {}}};
  std::vector<std::string> lines = areaCheckTable(found, "/area");
  ASSERT_EQ(lines.size(), 14u);
  EXPECT_EQ(lines[0], "ZKFILES.BBS in /area: out of step, 2 findings");
  EXPECT_EQ(lines[2], "  on disk, not listed:   2");
  const std::vector<std::string> kindLines(lines.begin() + 10, lines.begin() + 13);
  EXPECT_EQ(kindLines,
            (std::vector<std::string>{"on disk, not listed:", "  caf\xC3\xA9.zip   1 byte",
                                      "  abcde.zip  1,234 bytes"}));
}

}  // namespace
}  // namespace morval
