#include "services/runtime.h"

#include <gtest/gtest.h>

#include "test_doubles/fake_platform.h"

namespace morval {
namespace {

void raiseFileNotFound() { raiseError(errors::kFileNotFound); }
void helpTarget() { endProgram(); }
void mainThatIsTrapped() {
  setErrorTrap(helpTarget);
  raiseFileNotFound();
}

// A run that leaves something in every part of its runtime: a trapped
// error, an open channel, a live text, a warning and a summary.
void leaveEverythingBehind() {
  openOutput(text("C:\\OPEN.TXT"), 7);
  warnOperator("a warning");
  noteCompletion(std::string("what the run did"));
  addStartStep(openConsole);
  runProgram(mainThatIsTrapped);
}

TEST(RuntimeTest, AFreshRuntimeHoldsNothingOfTheOneBefore) {
  FakeMachine machine;
  {
    Runtime first(machine.platform);
    text kept("kept while the run ends");
    leaveEverythingBehind();
    ASSERT_EQ(howRunEnded(), RunEnd::trapped);
    ASSERT_NE(openFileOn(7), nullptr);
  }
  Runtime second(machine.platform);
  EXPECT_EQ(howRunEnded(), RunEnd::completed);
  EXPECT_EQ(trappedError(), 0);
  EXPECT_FALSE(inTrap());
  EXPECT_EQ(openFileOn(7), nullptr);
  EXPECT_EQ(textBytesInUse(), 0);
  EXPECT_TRUE(operatorWarnings().empty());
  EXPECT_FALSE(completion().has_value());
}

TEST(RuntimeTest, TheOuterRuntimeComesBackWhenAnInnerOneEnds) {
  FakeMachine machine;
  Runtime outer(machine.platform);
  text outerText("outer");
  const int outerBytes = textBytesInUse();
  warnOperator("outer warning");
  {
    Runtime inner(machine.platform);
    EXPECT_EQ(&runtime(), &inner);
    EXPECT_EQ(textBytesInUse(), 0);
    text innerText("inner text, counted in the inner storage");
    EXPECT_GT(textBytesInUse(), 0);
    EXPECT_TRUE(operatorWarnings().empty());
  }
  EXPECT_EQ(&runtime(), &outer);
  EXPECT_EQ(textBytesInUse(), outerBytes);
  ASSERT_EQ(operatorWarnings().size(), 1u);
}

}  // namespace
}  // namespace morval
