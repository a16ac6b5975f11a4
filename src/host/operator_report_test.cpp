#include "host/operator_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace morval {
namespace {

TEST(RunEndReportTest, ALongCauseGoesOnOnLinesOfItsOwnAfterASemicolon) {
  const std::string first(120, 'a'), second(70, 'b'), third(150, 'c');
  const struct {
    std::string cause;
    std::vector<std::string> lines;
  } cases[] = {
      {"short; and so on", {"short; and so on"}},
      {first + "; " + second, {first, second}},
      {first + "; " + third + "; " + second, {first, third, second}},
      {std::string(200, 'x'), {std::string(200, 'x')}},                    // nowhere to cut
      {"ab; " + std::string(200, 'x'), {"ab; " + std::string(200, 'x')}},  // too early a cut
      {std::string(158, 'x') + "; " + second, {std::string(158, 'x'), second}},
  };
  for (const auto& c : cases) EXPECT_EQ(causeLines(c.cause), c.lines) << c.cause;
}

}  // namespace
}  // namespace morval
