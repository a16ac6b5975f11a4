#include "updater/failure_cause.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/fake_platform.h"
#include "platform/watched_files.h"
#include "services/runtime.h"
#include "support/memory_machine.h"
#include "support/sample_list.h"
#include "updater/program_flow.h"

namespace morval {
namespace {

// A whole run in memory with the file calls watched, as the host runs it.
struct WatchedRun : FakeMachine {
  WatchedFiles watch{faults};
  Platform watched{watch, system, video, keyboard, screen};
  FileCall callBeforeTrap;
  std::string readBeforeTrap;

  WatchedRun() {
    files.putFile("C:\\MORVAL.CFG", sample::config());
    files.putFile("C:\\ZKFILES.BBS", sample::list());
    redirectAndInterpret(system, watch);
  }

  std::string cause() {
    Runtime runtime(watched);
    setTrapObserver([this] {
      callBeforeTrap = watch.lastCall();
      readBeforeTrap = watch.lastReadPath();
    });
    runMorval(runtime);
    if (!trappedStep()) return "(no failure)";
    FailureFacts facts{trappedError(), *trappedStep(), callBeforeTrap, readBeforeTrap};
    return describeFailure(facts, watch, HostNames{});
  }
};

TEST(FailureCauseTest, FaultsOfTheDiskAreToldWithTheFileTheyStruck) {
  const struct {
    const char* name;
    std::function<void(WatchedRun&)> plant;
    const char* cause;
  } cases[] = {
      {"disk full", [](WatchedRun& r) { r.files.setFreeSpace('C', 100); },
       "writing C:\\BUILD.ZK: the disk is full"},
      {"write-protected", [](WatchedRun& r) { r.files.writeProtect('C'); },
       "writing C:\\BUILD.ZK: refused: the disk, the directory or the file is write-protected"},
      {"locked by another run",
       [](WatchedRun& r) {
         r.faults.extendedErrorCode = dos::kLockViolation;
         r.faults.failCall(FaultyFiles::Call::Open, 2, DosStatus::fail(dos::kAccessDenied));
       },
       "reading C:\\ZKFILES.BBS: the area is locked by another run of morval, and the wait for "
       "it ran out"},
      {"held by another program",
       [](WatchedRun& r) {
         r.faults.extendedErrorCode = dos::kSharingViolation;
         r.faults.failCall(FaultyFiles::Call::Open, 2,
                           DosStatus::criticalError({0x0C, false, false}));
       },
       "reading C:\\ZKFILES.BBS: another program holds the file open"},
      {"unreadable list",
       [](WatchedRun& r) {
         r.faults.failCall(FaultyFiles::Call::Read, 2,
                           DosStatus::criticalError({0x0C, false, false}));
       },
       "reading C:\\ZKFILES.BBS: the device failed"},
      {"no list", [](WatchedRun& r) { r.files.deleteFile("C:\\ZKFILES.BBS"); },
       "reading C:\\ZKFILES.BBS: the file does not exist"},
  };
  for (const auto& c : cases) {
    WatchedRun run;
    c.plant(run);
    EXPECT_EQ(run.cause().substr(0, std::string(c.cause).size()), c.cause) << c.name;
  }
}

TEST(FailureCauseTest, ACopyOverTheListThatFailsNamesBothFiles) {
  FakeFiles files;
  FailureFacts facts;
  facts.error = 61;
  facts.step = {RunStep::cleaningUp, "ZKFILES.BBS", 8};
  facts.lastCall = {FileCall::Kind::copy,  "C:\\BBS\\ZKFILES.BBS",
                    "C:\\BBS\\BUILD.ZK",   true,
                    DosStatus::fail(0x27), 0x27};
  HostNames host{[](const std::string&) { return std::string("/srv/bbs/ZKFILES.BBS"); }, {}, {}, {}};
  EXPECT_EQ(describeFailure(facts, files, host),
            "replacing C:\\BBS\\ZKFILES.BBS (/srv/bbs/ZKFILES.BBS) with C:\\BBS\\BUILD.ZK: the "
            "disk is full");
  facts.error = 99;
  EXPECT_EQ(
      describeFailure(facts, files, host).substr(describeFailure(facts, files, host).find(": ")),
      ": Unprintable error (run-time error 99)");
}

}  // namespace
}  // namespace morval
