// Another program writes the list while a run of the built binary works on
// it, as an upload tool or a sysop does who knows nothing of morval's lock:
// it appends a line with >>, copies a new list over it, appends through a
// handle it holds open, or renames a new list into its place. A run either
// updates the list with the other program's entry in it (status 0), or
// writes nothing over it and says so (status 4), the list then exactly as
// the other program left it. Only a writer that acts in the moment between
// the run's last look and its rename, or writes through a handle after the
// run replaced the file, is not seen.
//
// The random-moment test runs small in ctest; CHANGED_LIST_TRIALS and
// CHANGED_LIST_ENTRIES make it the full measure (100 trials a writer on
// 20,000 entries).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/morval_process.h"
#include "support/sample_list.h"
#include "support/shimmed_run-posix.h"

namespace morval {
namespace {

namespace fs = std::filesystem;
using namespace e2e;

const std::string kUpload = "UPLOAD.ZIP     1,234  07-16-93 an upload the run did not see\r\n";
const char kChanged[] =
    "ZKFILES.BBS was changed by another program during the run; nothing was written over it: "
    "run morval again";
// Every cause of a list changed during the run begins so; what follows
// says what stands at the name.
const char kChangedDuringRun[] = "ZKFILES.BBS was changed by another program during the run";
const char kPutBack[] = "the list is put back as that program left it";

// The other program. act() does its one change and tells whether what it
// wrote had, by the time it was done, gone into a file that the run had
// already replaced; left() is what the list holds once it is done, given
// what it held before. A writer that holds the list open opens it before
// the run starts and appends through that handle.
struct Writer {
  const char* name;
  std::function<bool(const fs::path& list)> act;
  std::string (*left)(const std::string& before);
  bool holdsHandle = false;
};

ino_t inodeOf(const fs::path& file) {
  struct stat info {};
  return ::stat(file.c_str(), &info) == 0 ? info.st_ino : 0;
}

bool replacedUnder(int fd) {
  struct stat info {};
  return ::fstat(fd, &info) == 0 && info.st_nlink == 0;
}

bool appendTo(int fd) {
  ssize_t n = ::write(fd, kUpload.data(), kUpload.size());
  EXPECT_EQ(n, static_cast<ssize_t>(kUpload.size()));
  return replacedUnder(fd);
}

std::vector<Writer> writers() {
  return {
      {"appends with >>",
       [](const fs::path& list) {
         int fd = ::open(list.c_str(), O_WRONLY | O_APPEND);
         EXPECT_GE(fd, 0);
         bool replaced = appendTo(fd);
         ::close(fd);
         return replaced;
       },
       [](const std::string& before) { return before + kUpload; }},
      {"copies a new list over it",
       [](const fs::path& list) {
         std::string fresh = sample::bigList(3) + kUpload;
         int fd = ::open(list.c_str(), O_WRONLY | O_TRUNC);
         EXPECT_GE(fd, 0);
         EXPECT_EQ(::write(fd, fresh.data(), fresh.size()), static_cast<ssize_t>(fresh.size()));
         bool replaced = replacedUnder(fd);
         ::close(fd);
         return replaced;
       },
       [](const std::string&) { return sample::bigList(3) + kUpload; }},
      {"appends through a held handle", nullptr,
       [](const std::string& before) { return before + kUpload; }, true},
      {"renames a new list into place",
       [](const fs::path& list) {
         fs::path fresh = list.parent_path() / "ZKFILES.NEW";
         writeFileBytes(fresh, sample::bigList(3) + kUpload);
         fs::rename(fresh, list);
         return false;
       },
       [](const std::string&) { return sample::bigList(3) + kUpload; }},
  };
}

RunRequest runOf(const fs::path& area, bool trial = false) {
  RunRequest run = runIn(area);
  if (trial) run.arguments.insert(run.arguments.begin(), "-n");
  return run;
}

bool leftAScratchFile(const fs::path& area) {
  for (const auto& entry : fs::directory_iterator(area))
    if (entry.path().filename().string().rfind(".morval-copy.", 0) == 0) return true;
  return false;
}

// The other program acts once the run has read the first block of the
// list, the run stopped meanwhile: every run sees the change.
TEST(ChangedList, AChangeAfterTheRunReadTheListKeepsTheListAsTheOtherProgramLeftIt) {
  const std::string list = sample::bigList(12000);  // 3 MB
  for (bool trial : {false, true}) {
    for (const Writer& writer : writers()) {
      SCOPED_TRACE(std::string(writer.name) + (trial ? ", trial run" : ""));
      ScratchTree area;
      writeArea(area.root(), list);
      fs::path listFile = area.path("ZKFILES.BBS");
      int held = writer.holdsHandle ? ::open(listFile.c_str(), O_WRONLY | O_APPEND) : -1;

      RunRequest run = runOf(area.root(), trial);
      loadShim(run, {{"SHIM_STOP_AFTER_READ", "ZKFILES.BBS"}});
      run.watch = [&](pid_t morval) {
        ASSERT_TRUE(awaitOwnStop(morval)) << "the run ended before it read the list";
        EXPECT_FALSE(held >= 0 ? appendTo(held) : writer.act(listFile));
        ::kill(morval, SIGCONT);
      };
      RunOutcome outcome = runMorvalBinary(run);
      if (held >= 0) ::close(held);

      EXPECT_EQ(outcome.exitCode, 4) << outcome.output;
      EXPECT_TRUE(outcome.showedHelp());
      EXPECT_NE(joinedLines(outcome.errors).find(kChanged), std::string::npos) << outcome.errors;
      EXPECT_TRUE(fileBytes(listFile) == writer.left(list));
      EXPECT_FALSE(leftAScratchFile(area.root()));
    }
  }
}

// A change made once the clean-up's copy has replaced the list, before the
// header's copy: through a handle held since before the run (into the file
// the copy replaced), or with >> at the name. Either way the run ends with
// status 4, says what stands at the name, and the other program's bytes
// are there.
TEST(ChangedList, AChangeAfterTheFirstCopyIsKeptAndTheCauseSaysWhatIsAtTheName) {
  const std::string list = sample::bigList(12000);
  for (bool holdsHandle : {true, false}) {
    SCOPED_TRACE(holdsHandle ? "through a held handle" : "with >>");
    ScratchTree area;
    writeArea(area.root(), list);
    fs::path listFile = area.path("ZKFILES.BBS");
    int held = holdsHandle ? ::open(listFile.c_str(), O_WRONLY | O_APPEND) : -1;
    std::string tidied;

    RunRequest run = runOf(area.root());
    // The sync of the area after the first rename: the run has taken its
    // note of the copy now at the name.
    loadShim(run, {{"SHIM_STOP_AFTER_SYNC", area.root().filename().string()}});
    run.watch = [&](pid_t morval) {
      // Stopped once its first copy replaced the list, the run cannot reach
      // its second copy first, however busy the machine.
      ASSERT_TRUE(awaitOwnStop(morval)) << "the run ended before its first copy";
      if (held >= 0) {
        appendTo(held);
      } else {
        tidied = fileBytes(listFile);
        int fd = ::open(listFile.c_str(), O_WRONLY | O_APPEND);
        appendTo(fd);
        ::close(fd);
      }
      ::kill(morval, SIGCONT);
    };
    RunOutcome outcome = runMorvalBinary(run);
    if (held >= 0) ::close(held);

    EXPECT_EQ(outcome.exitCode, 4) << outcome.errors;
    if (holdsHandle) {
      EXPECT_NE(outcome.errors.find("ZKFILES.BBS was changed by another program during the run, "
                                    "through a file it held open, which the run's copy of "
                                    "BUILD.ZK had replaced; the list is put back as that "
                                    "program left it: run morval again"),
                std::string::npos)
          << outcome.errors;
      EXPECT_TRUE(fileBytes(listFile) == list + kUpload);
    } else {
      EXPECT_NE(outcome.errors.find("ZKFILES.BBS was changed by another program during the run, "
                                    "after the run's copy of BUILD.ZK had replaced it; it holds "
                                    "that copy with the other program's change, and nothing "
                                    "more was written over it: run morval again"),
                std::string::npos)
          << outcome.errors;
      EXPECT_TRUE(fileBytes(listFile) == tidied + kUpload);
    }
    EXPECT_FALSE(leftAScratchFile(area.root()));
  }
}

// A run that fails after the clean-up's copy (its width is too large for
// a line) has no later copy to see a write into the file that copy
// replaced: it puts those bytes back before it lets the area go, and says
// so beside its own cause.
TEST(ChangedList, AFailedRunPutsBackWhatWasWrittenThroughAHeldHandle) {
  const std::string list = sample::bigList(12000);
  ScratchTree area;
  writeArea(area.root(), list, sample::config("Y", "32767"));
  fs::path listFile = area.path("ZKFILES.BBS");
  int held = ::open(listFile.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(held, 0);

  RunRequest run = runOf(area.root());
  loadShim(run, {{"SHIM_STOP_AFTER_SYNC", area.root().filename().string()}});
  run.watch = [&](pid_t morval) {
    ASSERT_TRUE(awaitOwnStop(morval)) << "the run ended before its first copy";
    appendTo(held);
    ::kill(morval, SIGCONT);
  };
  RunOutcome outcome = runMorvalBinary(run);
  ::close(held);

  EXPECT_EQ(outcome.exitCode, 1) << outcome.errors;
  EXPECT_NE(joinedLines(outcome.errors).find("too large for a line"), std::string::npos)
      << outcome.errors;
  EXPECT_NE(joinedLines(outcome.errors)
                .find("ZKFILES.BBS was changed by another program during the run, through a "
                      "file it held open, which the run's copy of BUILD.ZK had replaced; the "
                      "list is put back as that program left it"),
            std::string::npos)
      << outcome.errors;
  EXPECT_TRUE(fileBytes(listFile) == list + kUpload);
  EXPECT_FALSE(leftAScratchFile(area.root()));
}

int fromEnvironment(const char* name, int otherwise) {
  const char* value = std::getenv(name);
  return value != nullptr && std::atoi(value) > 0 ? std::atoi(value) : otherwise;
}

struct Tally {
  int updated = 0;       // status 0, the other program's entry in the list
  int refused = 0;       // status 4, the list as the other program left it
  int putBack = 0;       // of those, put back from the file the run had replaced
  int lost = 0;          // status 0 without the entry: the write came too late to be seen
  int afterReplace = 0;  // of those, written after the run's last look could see it
  int wrong = 0;         // anything else
};

// One trial: the other program acts at a random moment of the run.
void trial(const Writer& writer, const std::string& list, std::chrono::microseconds delay,
           Tally& tally) {
  ScratchTree area;
  writeArea(area.root(), list);
  fs::path listFile = area.path("ZKFILES.BBS");
  int held = writer.holdsHandle ? ::open(listFile.c_str(), O_WRONLY | O_APPEND) : -1;
  bool wroteToReplacedFile = false;
  ino_t beforeTheWrite = 0;  // the file the name led to when a held handle was written

  RunRequest run = runOf(area.root());
  run.watch = [&](pid_t) {
    std::this_thread::sleep_for(delay);
    if (held < 0) {
      wroteToReplacedFile = writer.act(listFile);
      return;
    }
    beforeTheWrite = inodeOf(listFile);
    appendTo(held);
  };
  RunOutcome outcome = runMorvalBinary(run);
  if (held >= 0) ::close(held);
  // A write through the held handle is seen unless the run's last copy had
  // already taken the name when it began.
  if (held >= 0) wroteToReplacedFile = beforeTheWrite == inodeOf(listFile);

  std::string after = fileBytes(listFile);
  bool hasUpload = after.find(kUpload) != std::string::npos;
  if (outcome.exitCode == 0 && hasUpload) {
    ++tally.updated;
  } else if (outcome.exitCode == 0) {
    ++tally.lost;
    if (wroteToReplacedFile) ++tally.afterReplace;
  } else if (outcome.exitCode == 4 &&
             joinedLines(outcome.errors).find(kChangedDuringRun) != std::string::npos &&
             after == writer.left(list)) {
    ++tally.refused;
    if (joinedLines(outcome.errors).find(kPutBack) != std::string::npos) ++tally.putBack;
  } else {
    ++tally.wrong;
    ADD_FAILURE() << writer.name << ": status " << outcome.exitCode << "\n" << outcome.errors;
  }
  EXPECT_FALSE(leftAScratchFile(area.root()));
}

TEST(ChangedList, AtRandomMomentsNoRunCompletesOverAnEntryItCouldSee) {
  const int trials = fromEnvironment("CHANGED_LIST_TRIALS", 12);
  const int entries = fromEnvironment("CHANGED_LIST_ENTRIES", 2000);
  const std::string list = sample::bigList(entries / 4);  // four entries a copy

  // Random moments over the whole of a run, and a little beyond.
  ScratchTree cleanArea;
  writeArea(cleanArea.root(), list);
  RunOutcome clean = runMorvalBinary(runOf(cleanArea.root()));
  ASSERT_EQ(clean.exitCode, 0);
  auto span = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::duration<double>(clean.seconds * 1.2));
  std::mt19937 random(20240622);

  for (const Writer& writer : writers()) {
    Tally tally;
    for (int i = 0; i < trials; ++i) {
      std::uniform_int_distribution<long> moment(0, span.count());
      trial(writer, list, std::chrono::microseconds(moment(random)), tally);
    }
    std::cout << writer.name << ": " << trials << " trials on " << entries
              << " entries: " << tally.updated << " updated, " << tally.refused << " refused ("
              << tally.putBack << " put back), " << tally.lost << " lost (" << tally.afterReplace
              << " after the last look), " << tally.wrong << " other\n";
    EXPECT_EQ(tally.wrong, 0);
    // A loss is allowed only to a write the run could not see: one that
    // went into the file the run had already replaced, or one in the
    // moment between its last look and its rename.
    EXPECT_LE(tally.lost - tally.afterReplace, std::max(1, trials / 50)) << writer.name;
  }
}

}  // namespace
}  // namespace morval
