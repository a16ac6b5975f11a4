#include "services/error_trap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "support/fake_runtime.h"

namespace morval {
namespace {

// What the steps of a run did, in order.
std::vector<std::string> trace;
std::vector<ErrorNumber> raiseInTarget;
int closingFailuresLeft = 0;

void closingStep() {
  trace.push_back("close");
  if (closingFailuresLeft > 0) {
    --closingFailuresLeft;
    raiseError(errors::kDiskFull);
  }
}
void restoringStep() { trace.push_back("restore"); }
void startStep() { trace.push_back("start"); }

void helpTarget() {
  trace.push_back("trap:" + std::to_string(currentError()));
  for (ErrorNumber n : raiseInTarget) raiseError(n);
}

void mainRaises53() {
  setErrorTrap(helpTarget);
  trace.push_back("main");
  raiseError(errors::kFileNotFound);
}
void mainRaisesUnarmed() { raiseError(errors::kDeviceIoError); }
void mainEndsNormally() {
  setErrorTrap(helpTarget);
  trace.push_back("main");
  endProgram();
}

class ErrorTrapTest : public ::testing::Test, public FakeRuntime {
 protected:
  void SetUp() override {
    trace.clear();
    raiseInTarget.clear();
    closingFailuresLeft = 0;
    addStartStep(startStep);
    addClosingStep(closingStep);
    addRestoringStep(restoringStep);
  }

  static std::string reportOf(const std::string& message) {
    return "\r\n" + message + " in line No line number in module MORVAL   at address ";
  }
};

TEST_F(ErrorTrapTest, NormalEndRunsClosingThenRestoringStepsWithoutReport) {
  EXPECT_EQ(runProgram(mainEndsNormally), 0);
  EXPECT_EQ(trace, (std::vector<std::string>{"start", "main", "close", "restore"}));
  EXPECT_EQ(system.directOutput, "");
  EXPECT_EQ(currentError(), 0);
  EXPECT_EQ(howRunEnded(), RunEnd::completed);
}

TEST_F(ErrorTrapTest, TrappedErrorEntersTheTargetOnceAndEndsNormally) {
  EXPECT_EQ(runProgram(mainRaises53), 0);
  EXPECT_EQ(trace, (std::vector<std::string>{"start", "main", "trap:53", "close", "restore"}));
  EXPECT_EQ(system.directOutput, "");
  EXPECT_EQ(system.keyWaits, 0);
  EXPECT_EQ(howRunEnded(), RunEnd::trapped);
  EXPECT_EQ(trappedError(), 53);
}

TEST_F(ErrorTrapTest, ErrorInsideTheTargetPrintsTheFatalReportAndPrompt) {
  raiseInTarget = {5};
  EXPECT_EQ(runProgram(mainRaises53), 0);
  EXPECT_EQ(trace, (std::vector<std::string>{"start", "main", "trap:53", "close", "restore"}));
  const std::string& out = system.directOutput;
  std::string head = reportOf("Illegal function call");
  ASSERT_EQ(out.substr(0, head.size()), head);
  std::string address = out.substr(head.size(), 9);
  EXPECT_TRUE(std::all_of(address.begin(), address.end(), [](char c) {
    return c == ':' || (std::isxdigit(c) && !std::islower(c));
  })) << address;
  EXPECT_EQ(address[4], ':');
  EXPECT_EQ(out.substr(head.size() + 9), "\r\n\r\nHit any key to return to system\r\n");
  EXPECT_EQ(system.keyWaits, 1);
  EXPECT_EQ(currentError(), 5);
  EXPECT_EQ(howRunEnded(), RunEnd::fatal);
  EXPECT_EQ(trappedError(), 53);
}

TEST_F(ErrorTrapTest, NoReturnPromptWhenEitherHandleIsRedirected) {
  for (auto [in, out] : {std::pair{true, false}, std::pair{false, true}}) {
    SetUp();
    raiseInTarget = {62};
    noteRedirection(in, out);
    runProgram(mainRaises53);
    EXPECT_EQ(system.directOutput.find("Hit any key"), std::string::npos);
    EXPECT_NE(system.directOutput.find("Input past end of file in line"), std::string::npos);
  }
  EXPECT_EQ(system.keyWaits, 0);
}

TEST_F(ErrorTrapTest, UnarmedErrorIsFatal) {
  runProgram(mainRaisesUnarmed);
  EXPECT_EQ(system.directOutput.substr(0, reportOf("Device I/O error").size()),
            reportOf("Device I/O error"));
  EXPECT_EQ(trace, (std::vector<std::string>{"start", "close", "restore"}));
}

TEST_F(ErrorTrapTest, FailPlaceNamesTheRaisingStep) {
  runProgram(mainRaisesUnarmed);
  FailPlace first = failPlace();
  SetUp();
  runProgram(mainRaises53);
  EXPECT_NE(failPlace().offset, first.offset);  // another line raised it
}

TEST_F(ErrorTrapTest, FailureWhileClosingFilesReportsAndTheEndingGoesOn) {
  closingFailuresLeft = 1;
  EXPECT_EQ(runProgram(mainEndsNormally), 0);
  EXPECT_EQ(trace, (std::vector<std::string>{"start", "main", "close", "close", "restore"}));
  EXPECT_EQ(system.directOutput.substr(0, reportOf("Disk full").size()), reportOf("Disk full"));
  EXPECT_NE(system.directOutput.find("Hit any key to return to system"), std::string::npos);
  EXPECT_EQ(howRunEnded(), RunEnd::fatal);  // the update is done, its files are not all written
}

TEST_F(ErrorTrapTest, DosBeforeTwoEndsSilentlyWithoutAnyStep) {
  system.dosVersion = 0x0114;
  EXPECT_EQ(runProgram(mainEndsNormally), 0);
  EXPECT_TRUE(trace.empty());
  EXPECT_EQ(system.directOutput, "");
  EXPECT_EQ(howRunEnded(), RunEnd::fatal);
}

TEST_F(ErrorTrapTest, DosTwoPointZeroIsTooOld) {
  system.dosVersion = 0x0200;
  EXPECT_EQ(runProgram(mainEndsNormally), 0);
  EXPECT_EQ(system.directOutput, "\r\nRequires DOS 2.10 or later\r\n");
  EXPECT_EQ(trace, (std::vector<std::string>{"close"}));  // no start, no restore, no prompt
  system.dosVersion = 0x020A;
  system.directOutput.clear();
  SetUp();
  runProgram(mainEndsNormally);
  EXPECT_EQ(system.directOutput, "");
}

TEST_F(ErrorTrapTest, MemoryFailuresAtStartUp) {
  system.memoryError = 7;
  runProgram(mainEndsNormally);
  EXPECT_EQ(system.directOutput, "\r\nDOS memory-arena error\r\n");
  SetUp();
  system.directOutput.clear();
  system.memoryError = 9;
  runProgram(mainEndsNormally);
  EXPECT_EQ(system.directOutput, "\r\nFar heap corrupt\r\n");
}

TEST_F(ErrorTrapTest, MessageTexts) {
  const std::pair<ErrorNumber, const char*> cases[] = {
      {5, "Illegal function call"},
      {6, "Overflow"},
      {7, "Out of memory"},
      {13, "Type mismatch"},
      {14, "Out of string space"},
      {16, "String formula too complex"},
      {24, "Device timeout"},
      {25, "Device fault"},
      {27, "Out of paper"},
      {52, "Bad file name or number"},
      {53, "File not found"},
      {54, "Bad file mode"},
      {55, "File already open"},
      {57, "Device I/O error"},
      {61, "Disk full"},
      {62, "Input past end of file"},
      {64, "Bad file name"},
      {67, "Too many files"},
      {68, "Device unavailable"},
      {70, "Permission denied"},
      {71, "Disk not ready"},
      {72, "Disk-media error"},
      {75, "Path/File access error"},
      {76, "Path not found"},
      {0x9000, "String space corrupt"},
      {0x9007, "Out of stack space"},
      {0x9800, "Requires DOS 2.10 or later"},
      {0x9802, "Out of memory"},
      {0x9803, "DOS memory-arena error"},
      {0x9804, "Far heap corrupt"},
      {1, "Unprintable error"},
      {255, "Unprintable error"},
  };
  for (auto [number, message] : cases) EXPECT_EQ(errorText(number), message) << number;
}

ErrorNumber criticalOutcome(CriticalError failure) {
  try {
    criticalErrorHandler(failure);
  } catch (const FatalStop&) {
  }
  return currentError();
}

TEST_F(ErrorTrapTest, CriticalErrorsBecomeRunTimeErrors) {
  struct Case {
    std::uint8_t code;
    bool nonDisk, charDevice;
    ErrorNumber expected;
  };
  const Case cases[] = {
      {0x00, false, false, 70}, {0x01, false, false, 68}, {0x09, true, true, 27},
      {0x0A, false, false, 25}, {0x02, false, false, 71}, {0x02, true, false, 71},
      {0x02, true, true, 24},   {0x07, false, false, 72}, {0x07, true, true, 57},
      {0x0C, false, false, 57}, {0x08, true, true, 57},
  };
  for (const Case& c : cases)
    EXPECT_EQ(criticalOutcome({c.code, c.nonDisk, c.charDevice}), c.expected) << int(c.code);
  EXPECT_EQ(files.diskResets(), 1);  // only the write-protected disk resets
  faults.extendedErrorCode = dos::kSharingViolation;
  EXPECT_EQ(criticalOutcome({0x02, false, false}), 70);
  system.dosVersion = 0x0210;  // before DOS 3 there is no extended error to ask
  EXPECT_EQ(criticalOutcome({0x02, false, false}), 71);
}

}  // namespace
}  // namespace morval
