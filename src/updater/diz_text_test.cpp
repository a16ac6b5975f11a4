/*
 * Checks how descriptionLines turns raw description bytes into list lines. A table pairs input
 * bytes with the exact lines expected, and one parameterised test runs each row through the same
 * narrow room. A separate test varies the room to check the line limit, which the table's rows
 * stay under.
 */
#include "updater/diz_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace morval {
namespace {

using namespace std::string_literals;
using Lines = std::vector<std::string>;

struct DizCase {
  // Becomes the test's name suffix, so it must be unique and hold only letters and digits.
  const char* name;
  // A std::string, so a row with a NUL byte needs the s suffix; a plain literal would end at the
  // NUL.
  std::string bytes;
  Lines lines;
};

// Narrow enough for short rows to wrap: the 36-character word is cut after 20, and the 16 left
// just fill the second line.
const DescriptionRoom kNarrow{20, 16, 10};

// The literal is split after \x1B where a 7 follows, since a hex escape would take that digit in
// as well.
const DizCase kDizCases[] = {
    {"LinesKeepTheirBreaksWhateverEndsThem",
     "one\r\ntwo\nthree\rfour",
     {"one", "two", "three", "four"}},
    {"BlankLinesAtTheEndsGoAndARunWithinBecomesOne",
     "\r\n  \r\nfirst\r\n\r\n\r\nsecond\r\n\r\n   \r\n",
     {"first", "", "second"}},
    {"AnsiEscapesAndControlCharactersAreTakenOut",
     "\x1B[1;33;40mBRIGHT\x1B[0m\x1B"
     "7 TOOL\0\x07\x7F v1\r\n"s,
     {"BRIGHT TOOL v1"}},
    {"AnEscapeCutShortEndsWhereItsSequenceBreaks", "A\x1B[12\r\nB", {"A", "B"}},
    {"AnEscapeEndsAtItsFinalByteFrom40hTo7Eh", "\x1B[2@A\x1B[2~B", {"AB"}},
    {"AnEscapesParametersRunFrom30hTo3Fh", "\x1B[?25lA\x1B[0;1mB", {"AB"}},
    {"HighBytesStayAsCodePage437", "\xDB\xDB caf\x82 \xB0\xB1", {"\xDB\xDB caf\x82 \xB0\xB1"}},
    {"TheEndMarkEndsTheText", "kept\r\n\x1Alost\r\n", {"kept"}},
    {"TabsBecomeBlanks", "a\tb", {"a b"}},
    {"ALongLineIsCarriedOnAtBlanks",
     "the quick brown fox jumps over the lazy dog",
     {"the quick brown fox", "jumps over the", "lazy dog"}},
    {"ALineAsWideAsTheRoomStaysWhole", "abcdefghij klmnopqrs", {"abcdefghij klmnopqrs"}},
    {"ABlankRightAtTheWidthBreaksTheLineThere",
     "abcdefgh ijklmnopqrs tu",
     {"abcdefgh ijklmnopqrs", "tu"}},
    {"AWordLongerThanTheRoomIsCut",
     "abcdefghijklmnopqrstuvwxyz0123456789",
     {"abcdefghijklmnopqrst", "uvwxyz0123456789"}},
    {"TheFirstLineLosesItsLeadingBlanksTheOthersKeepThem",
     "    centred\r\n   below",
     {"centred", "   below"}},
    {"AnIndentThatLeavesNoRoomGoesNoBlankLineIsMadeOfIt",
     "first\r\n" + std::string(18, ' ') + "indented",
     {"first", "indented"}},
    {"NothingToShowGivesNoLine", "\x1B[0m\r\n \t \r\n\0"s, {}},
};

class DizTextTest : public testing::TestWithParam<DizCase> {};

TEST_P(DizTextTest, LinesFitTheirRoom) {
  Lines lines = descriptionLines(GetParam().bytes, kNarrow);
  EXPECT_EQ(lines, GetParam().lines);
  // Holds the expected lines to the widths too, so a row written too wide fails here.
  for (std::size_t i = 0; i < lines.size(); ++i)
    EXPECT_LE(lines[i].size(), i == 0 ? kNarrow.firstWidth : kNarrow.nextWidth) << lines[i];
}

INSTANTIATE_TEST_SUITE_P(Texts, DizTextTest, testing::ValuesIn(kDizCases),
                         [](const auto& tested) { return std::string(tested.param.name); });

TEST(DizTextLimitTest, AtMostTheSetNumberOfLines) {
  std::string many;
  for (int i = 0; i < 30; ++i) many += "line " + std::to_string(i) + "\r\n";
  // Each line fits either width unwrapped, so only mostLines can shorten the 30.
  EXPECT_EQ(descriptionLines(many, {48, 46, 10}).size(), 10u);
  EXPECT_EQ(descriptionLines(many, {48, 46, 1}), Lines{"line 0"});
  // A wrapped line counts each of its parts.
  EXPECT_EQ(descriptionLines("aaaa bbbb cccc", {4, 4, 2}), (Lines{"aaaa", "bbbb"}));
}

}  // namespace
}  // namespace morval
