/*
 * Checks two things the operator is told after a failed run: how a long cause is split into lines,
 * and how a trial names a list changed by another program. The first test feeds strings of chosen
 * lengths straight to causeLines. The second stacks file layers over a fake disk, runs the whole
 * program on them and reads the cause back.
 */
#include "host/operator_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/assembly_pieces.h"
#include "platform/copy_on_write_files.h"
#include "platform/last_error_files.h"
#include "platform/watched_files.h"
#include "services/runtime.h"
#include "support/memory_machine.h"
#include "support/sample_list.h"
#include "test_doubles/faulty_files.h"

namespace morval {
namespace {

// The limit is 160 characters. 120 a's, "; " and 70 b's make 192, so the text is cut after the
// 120. With 150 c's between them the rest is still 222 long and is cut again. The 158 x's are the
// edge case, where the separator ends exactly at 160.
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

// A trial's copies stay in memory. A list that another program changes
// between them is told as changed with nothing written over it: no copy
// of the trial's stands at its name.
TEST(RunEndReportTest, ATrialThatSeesTheListChangeBetweenItsCopiesSaysNothingWasWritten) {
  FakeFiles below;
  below.putFile("C:\\MORVAL.CFG", sample::config());
  below.putFile("C:\\ZKFILES.BBS", sample::list());
  LastErrorFiles lastError(below);
  CopyOnWriteFiles trial(lastError);
  FaultyFiles faults(trial);
  // The change goes straight into the lowest layer, beneath the trial's, as a write by another
  // program would.
  faults.actBefore(FaultyFiles::Call::Replace, 2, [&below] {
    below.changeFile("C:\\ZKFILES.BBS", sample::list() + "UPLOAD.ZIP     1,234  07-16-93 new\r\n");
  });
  WatchedFiles watched(faults);
  FakePc pc(watched);
  redirectAndInterpret(pc.system, watched);

  Runtime runtime(pc.platform);
  TrapWitness witness(watched);
  runMorval(runtime);
  RunEndFacts facts{.files = watched,
                    .witness = witness,
                    .names = {},
                    .trial = &trial,
                    .hostDirectory = {},
                    .copyNotes = {}};
  std::vector<std::string> said;
  OperatorOutput out{[&](const std::string& line) { said.push_back(line); },
                     [](const std::string&) { return true; }};
  ToldCause told = tellWhyTheRunFailed(facts, out);

  EXPECT_EQ(told.line,
            "replacing C:\\ZKFILES.BBS with C:\\MORVAL.TMP: ZKFILES.BBS was changed by another "
            "program during the run; nothing was written over it: run morval again");
  EXPECT_TRUE(told.inTheWay);
  // Finding the original text at position 0 shows that the list on the disk was only added to, not
  // replaced.
  EXPECT_EQ(below.contents("C:\\ZKFILES.BBS").find(sample::list()), 0u);
}

}  // namespace
}  // namespace morval
