// Whole runs over the real POSIX host on a temporary directory, with one
// DOS call failing: each file call of a clean run in turn is refused (DOS
// error 5) or strikes a critical error (a general failure, a drive not
// ready). Each run ends with return code 0, on the help screen or complete,
// and leaves the list as it was or fully updated; " Done ......" only over
// the whole update.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <iostream>
#include <string>

#include "platform/builtin_interpreter.h"
#include "platform/host_files-posix.h"
#include "platform/last_error_files.h"
#include "platform/pc_video.h"
#include "platform/platform.h"
#include "platform/screen_renderer.h"
#include "services/runtime.h"
#include "support/memory_machine.h"
#include "support/morval_process.h"
#include "support/sample_list.h"
#include "test_doubles/fake_keyboard.h"
#include "test_doubles/fake_system.h"
#include "test_doubles/faulty_files.h"
#include "updater/program_flow.h"

namespace morval {
namespace {

namespace fs = std::filesystem;
using namespace e2e;

// A file area of its own on the host's disk, as drive C:'s root and the
// current directory, holding the configuration and the list.
class HostArea {
 public:
  HostArea() {
    writeArea(dir_.root(), sample::list());
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) != nullptr) saved_ = cwd;
    fs::current_path(dir_.root());
  }
  ~HostArea() {
    std::error_code ignored;
    fs::current_path(saved_, ignored);  // before the directory goes
  }
  HostArea(const HostArea&) = delete;
  HostArea& operator=(const HostArea&) = delete;

  const fs::path& root() const { return dir_.root(); }
  std::string list() const { return fileBytes(dir_.path("ZKFILES.BBS")); }

 private:
  ScratchTree dir_;
  fs::path saved_;
};

// The host's files (with the last error kept over them, as a run keeps it)
// under a fault plan, a DOS whose command interpreter is the built-in one
// over the same files, and standard input and output redirected, as on the
// in-memory machine.
struct HostFilesRun {
  HostArea area;
  HostFiles host{{"MORVAL_DRIVE_C=" + area.root().string()}};
  LastErrorFiles lastError{host};
  FaultyFiles faults{lastError};
  FakePc pc{faults};
  FakeSystem& system = pc.system;

  HostFilesRun() { redirectAndInterpret(system, faults); }

  int run() {
    Runtime runtime(pc.platform);
    return runMorval(runtime);
  }
  bool showedHelp() const { return morval::showedHelp(system); }
  bool completed() const { return morval::completed(system); }
};

TEST(HostFaultInjection, EveryFileCallRefusedOrStruckByACriticalError) {
  int fileCalls = 0;
  {
    HostFilesRun clean;
    ASSERT_EQ(clean.run(), 0);
    ASSERT_TRUE(clean.completed());
    ASSERT_EQ(clean.area.list(), sample::updatedList());
    fileCalls = clean.faults.calls();
  }
  ASSERT_GT(fileCalls, 20);
  const DosStatus faults[] = {
      DosStatus::fail(dos::kAccessDenied),
      DosStatus::criticalError({0x0C, false, false}),  // general failure
      DosStatus::criticalError({0x02, false, false}),  // drive not ready
  };
  int runs = 0, helpScreens = 0;
  for (int call = 1; call <= fileCalls; ++call) {
    for (const DosStatus& fault : faults) {
      SCOPED_TRACE("call " + std::to_string(call) + ", DOS error " + std::to_string(fault.error) +
                   (fault.critical ? ", critical code " + std::to_string(fault.critical->code)
                                   : std::string()));
      HostFilesRun r;
      r.faults.failCall(FaultyFiles::Call::Any, call, fault);
      EXPECT_EQ(r.run(), 0);
      EXPECT_TRUE(r.system.directOutput.empty()) << "a fatal report";
      EXPECT_NE(r.showedHelp(), r.completed());
      std::string list = r.area.list();
      EXPECT_TRUE(list == sample::list() || list == sample::updatedList())
          << "the list is neither old nor updated:\n"
          << list;
      if (r.completed()) {
        EXPECT_EQ(list, sample::updatedList());
      }
      ++runs;
      helpScreens += r.showedHelp();
      if (::testing::Test::HasFailure()) return;
    }
  }
  EXPECT_GT(helpScreens, runs / 2);
  std::cout << "host: " << fileCalls << " file calls x 3 faults = " << runs << " runs, "
            << helpScreens << " on the help screen\n";
}

}  // namespace
}  // namespace morval
