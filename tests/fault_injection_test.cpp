// Whole runs on the in-memory machine with one DOS call failing: every file
// and command call that a clean run makes is failed in turn, in every way
// the machine can fail it, and on a disk that fills up at every point of
// the run. Each run ends with return code 0, on the help screen or complete,
// without a fatal report, with no handle left open, and with the list in
// one of the states a copy command leaves it in, never half-written; a run
// that shows " Done ......" leaves the whole update.
//
// No fault here can produce a fatal report: one call fails, the trap takes
// the error, and the calls of the ending come after it and succeed. The
// channels a failed pass leaves open hold only buffered bytes that the
// ending writes to a work file, never to the list.
#include <gtest/gtest.h>

#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "support/memory_machine.h"
#include "support/sample_list.h"
#include "test_doubles/faulty_files.h"

namespace morval {
namespace {

struct Fault {
  std::string name;
  DosStatus status;
};

// The DOS errors the file layer and the interpreter tell apart, and the
// critical errors a drive can report.
std::vector<Fault> faults() {
  std::vector<Fault> all;
  for (std::uint16_t code :
       std::initializer_list<std::uint16_t>{2, 3, 4, 5, 6, 8, 15, 0x1F, 0x20, 0x21, 0x27, 0x52})
    all.push_back({"DOS error " + std::to_string(code), DosStatus::fail(code)});
  for (std::uint8_t code :
       std::initializer_list<std::uint8_t>{0x00, 0x01, 0x02, 0x07, 0x0A, 0x0C}) {
    all.push_back({"critical error " + std::to_string(code),
                   DosStatus::criticalError(CriticalError{code, false, false})});
  }
  all.push_back(
      {"character device not ready", DosStatus::criticalError(CriticalError{0x02, true, true})});
  return all;
}

struct RunResult {
  int code = -1;
  bool help = false;
  bool completed = false;
  bool fatal = false;
  int openHandles = 0;
  std::string list;
};

template <class Setup>
RunResult runWith(const std::string& config, const std::string& list, Setup setup) {
  MemoryMachine machine(config, list);
  setup(machine);
  RunResult result;
  result.code = machine.run();
  result.help = machine.showedHelp();
  result.completed = machine.completed();
  result.fatal = machine.fatalReport();
  result.openHandles = machine.files.openHandles();
  result.list = machine.list();
  return result;
}

RunResult cleanRun(const std::string& config, const std::string& list) {
  return runWith(config, list, [](MemoryMachine&) {});
}

// A list with blank lines and leading date zeros, which the clean-up
// changes: its rewrite is a state of its own between the two copies.
std::string dirtyList() {
  std::vector<std::string> lines = sample::listLines();
  lines.insert(lines.begin() + 10, "");
  lines.insert(lines.begin() + 12, "    ");
  lines[9] = sample::entry("ARJ241.EXE", "233,472", "03-08-93", "ARJ archiver 2.41   ");
  return sample::crlf(lines);
}

class FaultInjection : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    dirty_ = GetParam();
    list_ = dirty_ ? dirtyList() : sample::list();
    RunResult clean = cleanRun(sample::config(), list_);
    ASSERT_TRUE(clean.completed) << "a clean run must complete";
    updated_ = clean.list;
    allowed_ = {list_, clean.list};
    if (dirty_) {
      // After the clean-up's copy, when the header's copy then failed.
      allowed_.insert(cleanedList());
      ASSERT_EQ(allowed_.size(), 3u);
    } else {
      ASSERT_NE(clean.list, list_);
      ASSERT_EQ(clean.list, sample::updatedList());
    }
    MemoryMachine counting(sample::config(), list_);
    counting.run();
    fileCalls_ = counting.faults.calls();
    commandCalls_ = static_cast<int>(counting.system.executions.size());
  }

  // The list right after the clean-up's copy, taken from a run that stops
  // at its next command.
  std::string cleanedList() {
    MemoryMachine machine(sample::config(), list_);
    std::string cleaned;
    auto interpreter = machine.system.onExecute;
    machine.system.onExecute = [&](const std::string& program, const std::string& tail) {
      std::uint16_t code = interpreter(program, tail);
      if (cleaned.empty()) cleaned = machine.list();
      return code;
    };
    machine.run();
    return cleaned;
  }

  void expectSound(const RunResult& r, const std::string& what) {
    SCOPED_TRACE(what);
    ++runs_;
    EXPECT_EQ(r.code, 0);
    EXPECT_FALSE(r.fatal);
    EXPECT_NE(r.help, r.completed);
    EXPECT_EQ(r.openHandles, 0);
    EXPECT_TRUE(allowed_.count(r.list)) << "the list is in no state a copy leaves:\n" << r.list;
    // " Done ......" only over the whole update: a copy that failed is seen.
    if (r.completed) {
      EXPECT_EQ(r.list, updated_);
    }
    if (allowed_.count(r.list) && (!r.completed || r.list == updated_)) ++intact_;
  }

  bool dirty_ = false;
  std::string list_;
  std::string updated_;
  std::set<std::string> allowed_;
  int fileCalls_ = 0;
  int commandCalls_ = 0;
  int runs_ = 0;
  int intact_ = 0;
};

TEST_P(FaultInjection, EveryFileCallFailingInEveryWay) {
  ASSERT_GT(fileCalls_, 20);
  int helpScreens = 0;
  for (int call = 1; call <= fileCalls_; ++call) {
    for (const Fault& fault : faults()) {
      RunResult r = runWith(sample::config(), list_, [&](MemoryMachine& m) {
        m.faults.failCall(FaultyFiles::Call::Any, call, fault.status);
      });
      expectSound(r, "call " + std::to_string(call) + ", " + fault.name);
      helpScreens += r.help;
      if (HasFailure()) return;
    }
  }
  // Most calls are reads and writes of the passes, whose failure is seen.
  EXPECT_GT(helpScreens, runs_ / 2);
  std::cout << (dirty_ ? "dirty" : "clean") << " list: " << fileCalls_ << " file calls x "
            << faults().size() << " faults = " << runs_ << " runs, list intact in " << intact_
            << "\n";
}

// A command that cannot be started: no memory (7) or no interpreter (5).
TEST_P(FaultInjection, EveryCommandFailingToStart) {
  ASSERT_EQ(commandCalls_, 4);
  for (int command = 1; command <= commandCalls_; ++command) {
    for (std::uint16_t code : std::initializer_list<std::uint16_t>{8, 2, 5, 11}) {
      RunResult r = runWith(sample::config(), list_, [&](MemoryMachine& m) {
        auto interpreter = m.system.onExecute;
        auto calls = std::make_shared<int>(0);
        m.system.onExecute = [=](const std::string& program, const std::string& tail) {
          return ++*calls == command ? code : interpreter(program, tail);
        };
      });
      expectSound(r, "command " + std::to_string(command) + ", DOS error " + std::to_string(code));
      EXPECT_TRUE(r.help);
    }
  }
}

// A disk that fills up at every point of the run: each write that meets
// the full disk stores only part of its bytes.
TEST_P(FaultInjection, DiskFullAtEveryPoint) {
  const std::size_t peak = 3 * list_.size();  // a work file, the copy's room and more
  int helpScreens = 0;
  for (std::size_t room = 0; room <= peak; room += 37) {
    RunResult r = runWith(sample::config(), list_,
                          [&](MemoryMachine& m) { m.files.setFreeSpace('C', room); });
    expectSound(r, std::to_string(room) + " bytes free");
    helpScreens += r.help;
    if (HasFailure()) return;
  }
  EXPECT_GT(helpScreens, 0);
  std::cout << (dirty_ ? "dirty" : "clean") << " list: disk full at " << runs_
            << " points, list intact in " << intact_ << "\n";
}

TEST_P(FaultInjection, WriteProtectedDrive) {
  RunResult r =
      runWith(sample::config(), list_, [](MemoryMachine& m) { m.files.writeProtect('C'); });
  expectSound(r, "write-protected");
  EXPECT_TRUE(r.help);
  EXPECT_EQ(r.list, list_);
}

INSTANTIATE_TEST_SUITE_P(Lists, FaultInjection, ::testing::Values(false, true),
                         [](const auto& tested) {
                           return tested.param ? "DirtyList" : "CleanList";
                         });

}  // namespace
}  // namespace morval
