#include "updater/info_line.h"

#include <gtest/gtest.h>

#include <string>

#include "services/error_trap.h"
#include "services/number_text.h"
#include "support/fake_runtime.h"
#include "support/raised_error.h"

namespace morval {
namespace {

ListConfig framedConfig(int lineLength, const char* left = "\xBA", const char* right = "\xBA") {
  ListConfig config;
  config.leftGraphic = text(left);
  config.rightGraphic = text(right);
  config.lineLength = static_cast<std::int16_t>(lineLength);
  config.addUpdateDate = text("N");
  return config;
}

// 42 files holding 1,234,567 bytes, as composed for the list.
const std::string kInfoText =
    "  \xAF"
    "Dirrectory Contains 1,234,567 Bytes In 42 Files.\xAE ";
const std::string kTrimmed = kInfoText.substr(2);

class InfoLineTest : public ::testing::Test, public FakeRuntime {};

TEST_F(InfoLineTest, GroupsThousandsLeftOfThePoint) {
  const struct {
    const char* number;
    const char* grouped;
  } cases[] = {
      {" 0", "0"},
      {" 123", "123"},
      {" 999", "999"},
      {" 1000", "1,000"},
      {" 123456", "123,456"},
      {" 1234567", "1,234,567"},
      {" 1000000", "1,000,000"},
      {"-1234", "-1,234"},
      {"-123", "-123"},
      {" 1234.5", "1,234.5"},
      {" 1234567.25", "1,234,567.25"},
      {" 9999999999999999", "9,999,999,999,999,999"},
      // Exponent forms: two or more digits put the point at position 3 and
      // stay ungrouped; a single digit has no point at all.
      {" 1.234567890123457D+17", "1.234567890123457D+17"},
      {" 1D+16", "1D,+16"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(groupThousands(text(c.number)).bytes(), c.grouped) << c.number;
  }
}

TEST_F(InfoLineTest, FramesTheTextToTheConfiguredWidth) {
  text line = frameInfoLine(text(kInfoText), framedConfig(80));
  std::string expected = "\xBA  " + kTrimmed + std::string(76 - kTrimmed.size(), ' ') + "\xBA";
  EXPECT_EQ(line.bytes(), expected);
  EXPECT_EQ(line.length(), 80);
}

TEST_F(InfoLineTest, FrameTextsStandOutsideTheBody) {
  std::string body = kTrimmed + std::string(76 - kTrimmed.size(), ' ');
  EXPECT_EQ(frameInfoLine(text(kInfoText), framedConfig(80, "\xBA", "")).bytes(), "\xBA  " + body);
  EXPECT_EQ(frameInfoLine(text(kInfoText), framedConfig(80, "<<", ">>")).bytes(),
            "<<  " + body + ">>");
}

TEST_F(InfoLineTest, CutsATextLongerThanTheBody) {
  // A dated text at the least width keeps only its first 52 characters.
  std::string dated =
      "  \xAF"
      "Dirrectory Contains 1,234,567 Bytes In 42 Files. Updated 03/05/01\xAE";
  text line = frameInfoLine(text(dated), framedConfig(56));
  EXPECT_EQ(line.bytes(), "\xBA  " + dated.substr(2, 52) + "\xBA");
}

TEST_F(InfoLineTest, VeryLongLinesExhaustTheTextStorage) {
  // Two open files hold their buffers in the same storage while the line is framed.
  reserveFileBlock(2 * 600);
  EXPECT_EQ(errorOf([] { frameInfoLine(text(kInfoText), framedConfig(15000)); }), 0);
  EXPECT_EQ(frameInfoLine(text(kInfoText), framedConfig(15000)).length(), 15000);
  EXPECT_EQ(errorOf([] { frameInfoLine(text(kInfoText), framedConfig(20000)); }), 14);
  // Near the longest text the join itself is too long.
  EXPECT_EQ(errorOf([] { frameInfoLine(text(kInfoText), framedConfig(32767)); }), 5);
}

TEST_F(InfoLineTest, ZeroTotalsShowAsZero) {
  ListConfig config = framedConfig(80);
  ListTotals none;
  EXPECT_EQ(composeInfoText(none, config).bytes(),
            "  \xAF"
            "Dirrectory Contains 0 Bytes In 0 Files.\xAE ");
}

// Below 10,000,000 the count shows as a single showed it; from there on
// every digit, where a single gave 1E+07 or stopped counting at 2^24.
TEST_F(InfoLineTest, TheFileCountIsShownInItsDigits) {
  for (long long count : {0LL, 1LL, 42LL, 999999LL, 9999999LL}) {
    EXPECT_EQ(countText(count).bytes(), formatSingle(static_cast<float>(count)).bytes()) << count;
  }
  const struct {
    long long count;
    const char* shown;
  } beyond[] = {
      {10000000, " 10000000"},
      {10000001, " 10000001"},
      {16777217, " 16777217"},
      {123456789012, " 123456789012"},
  };
  for (const auto& c : beyond) EXPECT_EQ(countText(c.count).bytes(), c.shown) << c.count;
  ListTotals many;
  many.entryCount = 10000001;
  many.totalBytes = 1234567;
  EXPECT_EQ(composeInfoText(many, framedConfig(80)).bytes(),
            "  \xAF"
            "Dirrectory Contains 1,234,567 Bytes In 10000001 Files.\xAE ");
}

}  // namespace
}  // namespace morval
