#include "updater/list_config.h"

#include <gtest/gtest.h>

#include <string>

#include "services/error_trap.h"
#include "services/seq_file.h"
#include "support/fake_runtime.h"

namespace morval {
namespace {

class ListConfigTest : public ::testing::Test, public FakeRuntime {};

// The path is the text handed to the file layer, so a separator doubled
// here reaches the file layer doubled.
TEST_F(ListConfigTest, PathOfTheConfigFileFromTheCommandTail) {
  const struct {
    const char* storedTail;
    const char* path;
  } cases[] = {
      {"\r", "C:\\MORVAL.CFG"},
      {"    \r", "C:\\MORVAL.CFG"},
      {" c:\\\r", "C:\\MORVAL.CFG"},
      {" C:\r", "C:\\MORVAL.CFG"},
      {" c\r", "C:\\MORVAL.CFG"},
      {" d:\\util\r", "D:\\UTIL\\MORVAL.CFG"},
      {" D:\\\r", "D:\\\\MORVAL.CFG"},
      {"   c:\\bbs\\cfg  \r", "C:\\BBS\\CFG\\MORVAL.CFG"},
      // Only blanks are trimmed: a tab stays in front of the name.
      {" \tC:\\\r", "\tC:\\\\MORVAL.CFG"},
  };
  for (const auto& c : cases) {
    system.tail = c.storedTail;
    EXPECT_EQ(locateConfig().bytes(), c.path) << c.storedTail;
  }
}

TEST_F(ListConfigTest, FrameTextsAndTheDateOptionLoseTheirBlanksButNotTheStripOptions) {
  files.putFile("C:\\MORVAL.CFG", "   \r\n   \r\n8.5\r\nY \r\ny\r\n10\r\n Y \r\n");

  ListConfig config = readConfig();

  EXPECT_EQ(config.leftGraphic.bytes(), " ");
  EXPECT_EQ(config.rightGraphic.bytes(), "");
  EXPECT_EQ(config.infoLineNumber, 8.5f);
  EXPECT_EQ(config.stripBlankLines.bytes(), "Y ");
  EXPECT_EQ(config.stripDateZero.bytes(), "y");
  EXPECT_EQ(config.lineLength, 56);
  EXPECT_EQ(config.addUpdateDate.bytes(), "Y");
  EXPECT_EQ(openFileOn(1), nullptr);
}

}  // namespace
}  // namespace morval
