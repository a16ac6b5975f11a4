#include "updater/totals_pass.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/error_trap.h"
#include "services/operator_notes.h"
#include "services/seq_file.h"
#include "services/text.h"
#include "support/fake_runtime.h"

namespace morval {
namespace {

// Code page 437 text with CR LF line ends, under a nine-line header.
std::string listOf(const std::vector<std::string>& entries) {
  std::string bytes;
  for (int i = 1; i <= kHeaderRegionLines; ++i)
    bytes += "header line " + std::to_string(i) + "\r\n";
  for (const std::string& line : entries) bytes += line + "\r\n";
  return bytes;
}

// The size text placed so that it ends in column 21, glued to the name
// when the two fill columns 1-21 between them.
std::string endingIn21(std::string name, const std::string& size) {
  name.resize(21 - size.size(), ' ');
  return name + size;
}

// A continuation line with the given columns 14-17 and 19-21.
std::string continuedWith(const std::string& columns14To17, const std::string& columns19To21) {
  return std::string(13, ' ') + columns14To17 + " " + columns19To21;
}

std::string entry(const std::string& name, const std::string& size) {
  return endingIn21(name, size) + "  04-07-92  Windows Resource Kit";
}

class TotalsPassTest : public ::testing::Test {
 protected:
  ListTotals totalsOf(const std::vector<std::string>& entries) {
    machine.files.putFile("C:\\ZKFILES.BBS", listOf(entries));
    return totalsPass();
  }
  std::string workFile() const { return machine.files.contents("C:\\MORVAL.TMP"); }

  FakeRuntime machine;
};

struct SizeCase {
  const char* name;
  std::string line;
  std::string digits;  // the line MORVAL.TMP holds for it
  double total;
  bool warned;  // counted as an entry line without a size in column 21
};

const SizeCase kSizeCases[] = {
    // Sizes of a megabyte and more reach left of column 14.
    {"MegabyteGluedToATwelveCharacterName", entry("WDL_DSP1.ZIP", "1,022,473"), "1022473", 1022473,
     false},
    {"TenMegabytesAfterAShortName", entry("ISO.ZIP", "12,345,678"), "12345678", 12345678, false},
    {"ExactlyOneMillion", entry("BIG.ZIP", "1,000,000"), "1000000", 1000000, false},
    {"OneMillionGluedToTheName", entry("WDL_DSP1.ZIP", "1,000,000"), "1000000", 1000000, false},
    // Only what stands from column 13 on is the size.
    {"NameEndingInADigitGluedToAMegabyte", entry("ARCHIVE1.001", "1,022,473"), "1022473", 1022473,
     false},
    {"PeriodsAsSeparators", entry("WDL_DSP1.ZIP", "1.022.473"), "1022473", 1022473, false},
    // Sizes without separators put a digit in column 18.
    {"NoSeparatorsSixDigits", entry("CONIX2.LBR", "171008"), "171008", 171008, false},
    {"NoSeparatorsEightDigitsAfterAFullName", entry("_EMD5AP6.TXT", "30161809"), "30161809",
     30161809, false},
    {"NoSeparatorsExactly999999", entry("BIG.ZIP", "999999"), "999999", 999999, false},
    {"NoSeparatorsExactly1000000", entry("BIG.ZIP", "1000000"), "1000000", 1000000, false},
    {"NoSeparatorsFourDigitsFromColumn18", entry("DDT.COM", "5504"), "5504", 5504, false},
    {"NoSeparatorsNineDigitsGluedToTheName", entry("WDL_DSP1.ZIP", "123456789"), "123456789",
     123456789, false},
    // The layout the board always wrote reads the fixed columns as before.
    {"SeparatorInColumn18", entry("NAME.ZIP", "12,345"), "12345", 12345, false},
    {"PeriodInColumn18", entry("NAME.ZIP", "12.345"), "12345", 12345, false},
    {"Exactly999999", entry("BIG.ZIP", "999,999"), "999999", 999999, false},
    {"FourHigherDigits", entry("BIG.ZIP", "1048,576"), "1048576", 1048576, false},
    {"BelowOneThousand", entry("TINY.TXT", "999"), "999", 999, false},
    {"NoSeparatorsThreeDigits", entry("TINY.TXT", "512"), "512", 512, false},
    {"Zero", entry("EMPTY.TXT", "0"), "0", 0, false},
    // A stray byte shifted the size: read as before, both parts added.
    {"ShiftedByAStrayByte", entry("N7.ARJ", "488,51"), "48,51", 48 + 51, false},
    // Continuation lines keep the fixed columns whatever they hold.
    {"ContinuationWithDigitsInColumns13To21", "        abcd123456789", "2345789", 2345789, false},
    {"ContinuationWithAMegabyte", std::string(12, ' ') + "1,022,473", ",022473", 22473, false},
    // What the work file reads back as: words are 0, whatever letter they
    // begin with; numbers of any other form are read as numbers.
    {"ContinuationWordsBeginningWithDAndE", continuedWith("door", "e12"), "doore12", 0, false},
    {"ContinuationTwoNumbers", continuedWith("12 3", "4"), "12 34", 12 + 34, false},
    {"ContinuationHexadecimal", continuedWith("&H1 ", "0"), "&H10", 16, false},
    {"ContinuationExponent", continuedWith("1E3 ", ""), "1E3", 1000, false},
    {"ContinuationSign", continuedWith("-5  ", ""), "-5", -5, false},
    {"ContinuationDigitBeforeALetter", continuedWith("5ab ", ""), "5ab", 5, false},
    {"ContinuationWordThenANumber", continuedWith("ab,5", ""), "ab,5", 5, false},
    // No size ends in column 21: read as before, and told.
    {"TextInTheSizeColumns", "*** Utilities for the sysop ***", "forthe", 0, true},
    {"SizeEndingInColumn20", entry("FOO.ZIP", "12,345 "), "12,45", 12 + 45, true},
    {"SizeRunningOnIntoColumn22", endingIn21("FOO.ZIP", "12,345") + "6  01-01-94", "12345", 12345,
     true},
    {"SizeCutShortOfColumn21", "FOO.ZIP       12,34", "12,4", 12 + 4, true},
    {"TextGluedToTheDigitsRightOfTheName", entry("FOO.ZIP", "x171008"), "x17008", 0, true},
    {"SeparatorGluedToTheName", entry("LONGNAME.ZIP", ",,022,473"), ",022473", 22473, true},
    {"SeparatorAfterABlank", entry("FOO.ZIP", ",123"), "123", 123, true},
    {"AMarkInColumn14Alone", "README.TXT   x         read me first", "x", 0, true},
    // Nothing in the size columns: no size, nothing to tell.
    {"EmptyLine", "", "", 0, false},
    {"BlanksOnly", "    ", "", 0, false},
    {"NameOnly", "README.TXT", "", 0, false},
    {"NameAndDescriptionWithBlankSizeColumns", "README.TXT             read me first", "", 0,
     false},
};

void PrintTo(const SizeCase& c, std::ostream* out) { *out << c.name; }

class TotalsPassSizes : public TotalsPassTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(TotalsPassSizes, ReadsTheSizeThatEndsInColumn21) {
  const SizeCase& c = GetParam();
  ListTotals totals = totalsOf({c.line});
  EXPECT_EQ(workFile(), c.digits + "\r\n");
  EXPECT_EQ(totals.totalBytes, c.total);
  EXPECT_EQ(operatorWarnings().size(), c.warned ? 1u : 0u);
}

// The sum taken as MORVAL.TMP is written is the one reading it back gives.
TEST_P(TotalsPassSizes, AddsUpAsTheWorkFileReadsBack) {
  const SizeCase& c = GetParam();
  for (const std::string& line : {c.line, c.line + "\r\n" + entry("NEXT.ZIP", "1,234")}) {
    FakeRuntime readingBack;
    readingBack.runtime.fileShortcuts = false;
    readingBack.files.putFile("C:\\ZKFILES.BBS", listOf({line}));
    ListTotals readBack = totalsPass();
    std::string workFile = readingBack.files.contents("C:\\MORVAL.TMP");
    FakeRuntime shortcut;
    shortcut.files.putFile("C:\\ZKFILES.BBS", listOf({line}));
    ListTotals added = totalsPass();
    EXPECT_EQ(added.totalBytes, readBack.totalBytes) << line;
    EXPECT_EQ(shortcut.files.contents("C:\\MORVAL.TMP"), workFile) << line;
  }
}

INSTANTIATE_TEST_SUITE_P(Lines, TotalsPassSizes, ::testing::ValuesIn(kSizeCases),
                         [](const auto& tested) { return std::string(tested.param.name); });

TEST_F(TotalsPassTest, CountsEntriesAndAddsEverySizeOfAMixedList) {
  ListTotals totals = totalsOf({
      entry("WDL_DSP1.ZIP", "1,022,473"), "        | kit", entry("CONIX2.LBR", "171008"),
      entry("PKZ204G.EXE", "202,574"), entry("ISO.ZIP", "12,345,678"),
      entry("       X.ZIP", "123"),  // seven blanks make no continuation line
  });
  EXPECT_EQ(totals.entryCount, 5);
  EXPECT_EQ(totals.totalBytes, 1022473.0 + 171008 + 202574 + 12345678 + 123);
  EXPECT_EQ(workFile(), "1022473\r\n\r\n171008\r\n202574\r\n12345678\r\n123\r\n");
  EXPECT_TRUE(operatorWarnings().empty());
}

TEST_F(TotalsPassTest, TellsHowManyEntryLinesHaveNoSizeAndWhereTheFirstIs) {
  totalsOf({
      entry("FOO.ZIP", "12,345"),
      "*** Utilities for the sysop ***",
      "        continuation lines hold any text",
      entry("BAR.ZIP", "1,000"),
      "--- Games for the door menu ---",
      entry("MISPLACED.ZIP", "1,234 "),
  });
  ASSERT_EQ(operatorWarnings().size(), 1u);
  EXPECT_EQ(operatorWarnings()[0],
            "ZKFILES.BBS: 3 entry lines have no size ending in column 21, the first on line 11; "
            "their columns 14-21 were read as they stand, and the total may be wrong");
}

TEST_F(TotalsPassTest, TellsOfASingleLineByItsNumber) {
  totalsOf({entry("FOO.ZIP", "12,345"), "", entry("BAR.ZIP", "1,000"), "Games from 1994 on"});
  ASSERT_EQ(operatorWarnings().size(), 1u);
  EXPECT_EQ(operatorWarnings()[0],
            "ZKFILES.BBS: 1 entry line has no size ending in column 21, line 13; "
            "their columns 14-21 were read as they stand, and the total may be wrong");
}

}  // namespace
}  // namespace morval
