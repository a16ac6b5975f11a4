/*
 * Checks the tail, date and command services against a fake DOS. A test fills fields of the fake
 * system, such as the stored tail, the environment or the hook called when a program is executed,
 * then calls the service and looks at the text it returns, the executions recorded or the error
 * number raised. errorOf gives that number for a call, and the tables expect 0 from it when
 * nothing was raised.
 */
#include "services/dos_commands.h"

#include <gtest/gtest.h>

#include <string>

#include "services/error_trap.h"
#include "support/fake_runtime.h"
#include "support/raised_error.h"

namespace morval {
namespace {

class DosCommandsTest : public ::testing::Test, public FakeRuntime {};

TEST_F(DosCommandsTest, CommandTailSkipsLeadingBlanksAndUpperCasesLetters) {
  // The 126-character limit counts from after the leading blanks: one blank and 130 letters give
  // 126 letters, not 125. The explicit length 7 keeps the NUL inside its string, where a plain
  // literal would end at it.
  struct Case {
    std::string stored;
    std::string cleaned;
  } cases[] = {
      {"   c:\\bbs\\files  \r", "C:\\BBS\\FILES  "},
      {"\tc:\\bbs\r", "\tC:\\BBS"},  // a tab is text, not a blank
      {"\r", ""},
      {"    \r", ""},
      {" a\tb.cfg\r", "A\tB.CFG"},
      {" ab\rcd\r", "AB"},
      {std::string(" ab\0cd\r", 7), "AB"},
      {" \x84"
       "ber-{z}\r",
       "\x84"
       "BER-{Z}"},  // code-page letters pass unchanged
      {" " + std::string(130, 'x') + "\r", std::string(126, 'X')},
  };
  for (const Case& c : cases) {
    system.tail = c.stored;
    EXPECT_EQ(commandTail().bytes(), c.cleaned) << c.stored;
  }
}

TEST_F(DosCommandsTest, TodayTextIsMonthDayAndFourDigitYear) {
  struct Case {
    DosDate date;
    std::string shown;
  } cases[] = {
      {{2001, 3, 5}, "03-05-2001"},   {{1999, 12, 31}, "12-31-1999"}, {{1980, 1, 1}, "01-01-1980"},
      {{2099, 12, 31}, "12-31-2099"}, {{1979, 7, 4}, "07-04-1979"},   {{2100, 1, 2}, "01-02-2100"},
  };
  for (const Case& c : cases) {
    system.date = c.date;
    EXPECT_EQ(todayText().bytes(), c.shown);
  }
}

TEST_F(DosCommandsTest, CommandGoesToTheDefaultInterpreterWithSlashCTail) {
  runCommand(text("DEL BUILD.ZK"));
  ASSERT_EQ(system.executions.size(), 1u);
  EXPECT_EQ(system.executions[0].program, "\\COMMAND.COM");
  // 0Fh is 15: three characters of "/C " and twelve of the command. The closing carriage return is
  // not counted.
  EXPECT_EQ(system.executions[0].tail, "\x0F/C DEL BUILD.ZK\r");
}

TEST_F(DosCommandsTest, EmptyCommandGivesAnEmptyTail) {
  runCommand(text());
  ASSERT_EQ(system.executions.size(), 1u);
  EXPECT_EQ(system.executions[0].tail, std::string("\0\r", 2));
}

TEST_F(DosCommandsTest, At124CharactersTheCommandRunsAt125NothingDoes) {
  std::string longest(124, 'A');
  runCommand(text(longest));
  ASSERT_EQ(system.executions.size(), 1u);
  EXPECT_EQ(system.executions[0].tail, "\x7F/C " + longest + "\r");

  system.executions.clear();
  // The length is checked before the interpreter is executed, so a refused command leaves no
  // execution behind.
  EXPECT_EQ(errorOf([] { runCommand(text(std::string(125, 'A'))); }), 5);
  EXPECT_TRUE(system.executions.empty());
}

TEST_F(DosCommandsTest, FirstUpperCaseComspecNamesTheInterpreter) {
  system.env = {"comspec=C:\\LOWER.COM", "PATH=C:\\DOS", "COMSPEC=C:\\DOS\\COMMAND.COM",
                "COMSPEC=C:\\LATER.COM"};
  runCommand(text("DEL MORVAL.TMP"));
  // None of these matches: one differs in case, one has a letter in front and one lacks the equals
  // sign, so the default path is used.
  system.env = {"comspec=C:\\LOWER.COM", "XCOMSPEC=C:\\X.COM", "COMSPEC"};
  runCommand(text("DEL MORVAL.TMP"));
  ASSERT_EQ(system.executions.size(), 2u);
  EXPECT_EQ(system.executions[0].program, "C:\\DOS\\COMMAND.COM");
  EXPECT_EQ(system.executions[1].program, "\\COMMAND.COM");
}

TEST_F(DosCommandsTest, AnInterpreterThatCannotStartRaisesFiveOrSeven) {
  // An arena failure reported by the start itself raises 5; the arena error comes from taking
  // memory back afterwards.
  struct Case {
    std::uint16_t dosError;
    ErrorNumber raised;
  } cases[] = {{0, 0},
               {dos::kFileNotFound, 5},
               {dos::kNotEnoughMemory, 7},
               {11, 5},
               {dos::kArenaTrashed, 5}};
  for (const Case& c : cases) {
    system.onExecute = [&](const std::string&, const std::string&) { return c.dosError; };
    EXPECT_EQ(errorOf([] { runCommand(text("Copy BUILD.ZK ZKFILES.BBS >NUL:")); }), c.raised)
        << c.dosError;
  }
}

// A command that did not do its job raises what a program meeting the same
// failure would have: the interpreter's return code names the DOS error.
TEST_F(DosCommandsTest, ACommandThatFailedRaisesTheErrorOfItsCause) {
  // 1Fh lies in the critical range without a case of its own and becomes 57, while 1 and FFh lie
  // outside it and become 75.
  struct Case {
    std::uint8_t returnCode;
    ErrorNumber raised;
  } cases[] = {{0, 0},     {2, 53},    {3, 76},    {4, 67},    {5, 75},
               {0x20, 70}, {0x21, 70}, {0x27, 61}, {0x52, 67}, {0x13, 70},
               {0x15, 71}, {0x1A, 72}, {0x1F, 57}, {1, 75},    {0xFF, 75}};
  for (const Case& c : cases) {
    system.onExecute = [&](const std::string&, const std::string&) -> std::uint16_t {
      system.childCode = c.returnCode;
      return 0;
    };
    EXPECT_EQ(errorOf([] { runCommand(text("Copy BUILD.ZK ZKFILES.BBS >NUL:")); }), c.raised)
        << int(c.returnCode);
  }
}

TEST_F(DosCommandsTest, MemoryThatCannotBeTakenBackAfterACommandIsFatal) {
  system.memoryError = dos::kArenaTrashed;
  EXPECT_EQ(errorOf([] { runCommand(text("DEL BUILD.ZK")); }), 0x9803);
  // The DOS error that raises 7 when the start fails gives the heap error here, because
  // reclaimMemory singles out the arena code and treats other failures alike.
  system.memoryError = dos::kNotEnoughMemory;
  EXPECT_EQ(errorOf([] { runCommand(text("DEL BUILD.ZK")); }), 0x9804);
}

}  // namespace
}  // namespace morval
