#include "platform/windows_command_line.h"

#include <gtest/gtest.h>

namespace morval {
namespace {

using Words = std::vector<std::wstring>;

TEST(WindowsCommandLineWords, QuotesAreTakenAwayAsTheRunTimeDoes) {
  struct Case {
    std::wstring line;
    Words words;
  };
  const Case cases[] = {
      {L"morval", {}},
      {L"morval C:\\BBS\\CFG", {L"C:\\BBS\\CFG"}},
      {L"morval \"C:\\BBS\\CFG\"", {L"C:\\BBS\\CFG"}},
      {L"\"C:\\Program Files\\morval.exe\" \"C:\\My BBS\\Config Files\"",
       {L"C:\\My BBS\\Config Files"}},
      {L"morval \"C:\\My BBS\"\\CFG", {L"C:\\My BBS\\CFG"}},  // quotes around a part
      {L"morval C:\\\"My BBS\"", {L"C:\"My", L"BBS"}},        // \" is a quote in the name
      {L"morval \"C:\\CFG\\\"", {L"C:\\CFG\\"}},              // Tab completion's end
      {L"morval \"C:\\CFG\\\\\"", {L"C:\\CFG\\"}},
      {L"morval \"C:\\CFG\\\" -n", {L"C:\\CFG\\", L"-n"}},
      {L"morval C:/BBS/CFG", {L"C:/BBS/CFG"}},
      {L"morval   -n\t C:\\CFG  ", {L"-n", L"C:\\CFG"}},
      {L"morval \"\"", {L""}},
      {L"morval C:\\CFG\\\\", {L"C:\\CFG\\\\"}},  // no quote: backslashes as typed
      {L"morval a\\\"b", {L"a\"b"}},              // an escaped quote stays in the word
      {L"morval \"a\"\"b\"", {L"a\"b"}},
      {L"morval \"open", {L"open"}},
  };
  for (const Case& c : cases) EXPECT_EQ(commandLineWords(c.line), c.words) << c.line.size();
}

TEST(WindowsCommandLineWords, TheProgramsNameEndsAtItsQuoteOrABlank) {
  EXPECT_EQ(programNameEnd(L"morval.exe x"), 10u);
  EXPECT_EQ(programNameEnd(L"\"C:\\My Tools\\morval.exe\"x"), 24u);
  EXPECT_EQ(programNameEnd(L"morval"), 6u);
}

}  // namespace
}  // namespace morval
