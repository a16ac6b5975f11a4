/*
 * Checks the cause line and the verdict that another program was in the way, by two routes. The
 * first runs the program in memory with a fault planted: the run goes over watched files, the
 * trap's observer notes the last call, and those notes become the FailureFacts given to
 * describeFailure. The second fills FailureFacts by hand and calls describeFailure directly, which
 * reaches errors, host reasons and rule orders that the in-memory runs do not set up. In both, a
 * HostNames made of small lambdas or plain values stands for what the host can tell, and what it
 * leaves unset must be missing from the line.
 */
#include "updater/failure_cause.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "platform/cp437.h"
#include "platform/watched_files.h"
#include "services/runtime.h"
#include "support/memory_machine.h"
#include "support/sample_list.h"
#include "test_doubles/fake_platform.h"
#include "updater/program_flow.h"

namespace morval {
namespace {

// A whole run in memory with the file calls watched, as the host runs it.
struct WatchedRun : FakeMachine {
  // The watch lies over faults and not under it, so a call that fails by plan passes through the
  // watch and can be the last call it tells. It must be declared before watched, which is built
  // from it.
  WatchedFiles watch{faults};
  Platform watched{watch, system, video, keyboard, screen};
  // What the watch told when the trap took the error. It has to be copied out then, because a
  // later file call through the same watch would change what lastCall and lastReadPath give.
  FileCall callBeforeTrap;
  std::string readBeforeTrap;
  bool inTheWay = false;
  std::vector<std::string> warnings;

  WatchedRun() {
    files.putFile("C:\\MORVAL.CFG", sample::config());
    files.putFile("C:\\ZKFILES.BBS", sample::list());
    // The program's commands work over the watch as well, not over the bare files. A copy made by
    // a command is therefore open to the planted faults, can be the last call, and can show in
    // copiedOver.
    redirectAndInterpret(system, watch);
  }

  // Runs the program once and gives its cause line, or "(no failure)" when no step was trapped. A
  // fault has to be planted before this call. The fields inTheWay and warnings are filled here, so
  // a test reads them afterwards.
  std::string cause(const HostNames& host = {}) {
    Runtime runtime(watched);
    setTrapObserver([this] {
      callBeforeTrap = watch.lastCall();
      readBeforeTrap = watch.lastReadPath();
    });
    runMorval(runtime);
    // Taken before the early return below, because a run that ends well can have warnings too, and
    // the info line test looks for them in just such runs.
    warnings = operatorWarnings();
    if (!trappedStep()) return "(no failure)";
    // The empty fifth value is the host's refusal, which a run in memory does not have, and false
    // means that nobody ended a wait for the area. The copies noted by the watch let the line say
    // that the run's own copy of BUILD.ZK had already replaced the list.
    FailureFacts facts{trappedError(), *trappedStep(),    callBeforeTrap, readBeforeTrap, {},
                       false,          watch.copiedOver()};
    // Both calls may look at files through the watch again. That does no harm to the facts, which
    // hold their own copies of the last call and the last path read.
    inTheWay = anotherProgramInTheWay(facts, watch);
    return describeFailure(facts, watch, host);
  }
};

TEST(FailureCauseTest, FaultsOfTheDiskAreToldWithTheFileTheyStruck) {
  // Added to the list in the middle of a run, this line makes the list differ from what the run
  // has read of it.
  const std::string upload = "UPLOAD.ZIP     1,234  07-16-93 an upload\r\n";
  const struct {
    const char* name;
    std::function<void(WatchedRun&)> plant;
    const char* cause;
    bool inTheWay = false;  // another program: a later run may succeed
  } cases[] = {
      {"disk full", [](WatchedRun& r) { r.files.setFreeSpace('C', 100); },
       "writing C:\\BUILD.ZK: the disk is full"},
      {"write-protected", [](WatchedRun& r) { r.files.writeProtect('C'); },
       "writing C:\\BUILD.ZK: refused: the disk, the directory or the file is write-protected"},
      {"list changed before the clean-up's copy",
       [&](WatchedRun& r) {
         // The first Replace of a run is the clean-up's copy of BUILD.ZK over the list, the second
         // the header pass's copy of MORVAL.TMP. Changing the list before the first one falls
         // after the run has read it and before anything was written over it.
         r.faults.actBefore(FaultyFiles::Call::Replace, 1, [&r, &upload] {
           r.files.changeFile("C:\\ZKFILES.BBS", sample::list() + upload);
         });
       },
       "replacing C:\\ZKFILES.BBS with C:\\BUILD.ZK: ZKFILES.BBS was changed by another "
       "program during the run; nothing was written over it: run morval again",
       true},
      {"list cut to nothing while the run reads it",
       [](WatchedRun& r) {
         // The list is emptied between two reads, so the reading runs out too early. The line must
         // then blame the other program and not call the list too short.
         r.faults.actBefore(FaultyFiles::Call::Read, 5,
                            [&r] { r.files.changeFile("C:\\ZKFILES.BBS", ""); });
       },
       "reading C:\\ZKFILES.BBS: ZKFILES.BBS was changed by another program during the run", true},
      {"list cut to nothing after the clean-up's copy",
       [](WatchedRun& r) {
         // The clean-up deletes its work file once its copy is in place.
         r.faults.actBefore(FaultyFiles::Call::Delete, 1,
                            [&r] { r.files.changeFile("C:\\ZKFILES.BBS", ""); });
       },
       "reading C:\\ZKFILES.BBS: ZKFILES.BBS was changed by another program during the run, after "
       "the run's copy of BUILD.ZK had replaced it; it holds what the other program left there, "
       "and nothing more was written over it: run morval again",
       true},
      {"list renamed over before the header's copy",
       [&](WatchedRun& r) {
         // Here putFile puts a file in the list's place, where the rows above change the list with
         // changeFile. It comes before the second Replace, when the run's first copy has already
         // been made.
         r.faults.actBefore(FaultyFiles::Call::Replace, 2,
                            [&r] { r.files.putFile("C:\\ZKFILES.BBS", sample::list()); });
       },
       "replacing C:\\ZKFILES.BBS with C:\\MORVAL.TMP: ZKFILES.BBS was changed by another "
       "program",
       true},
      {"locked by another run",
       [](WatchedRun& r) {
         // The open itself fails with plain access denied. It is the extended code that makes the
         // cause a locked area instead of a read-only file.
         r.faults.extendedErrorCode = dos::kLockViolation;
         // The run's first open is for MORVAL.CFG, so the second is the one that meets the list.
         r.faults.failCall(FaultyFiles::Call::Open, 2, DosStatus::fail(dos::kAccessDenied));
       },
       "reading C:\\ZKFILES.BBS: the area is locked by a program this host cannot name, and the "
       "wait for it ran out",
       true},
      {"held by another program",
       [](WatchedRun& r) {
         // The unreadable list below gets the same critical error on a read, without this extended
         // code, and is told as a failed device. With the code, the line says that another program
         // has the file open and that a later run may succeed.
         r.faults.extendedErrorCode = dos::kSharingViolation;
         r.faults.failCall(FaultyFiles::Call::Open, 2,
                           DosStatus::criticalError({0x0C, false, false}));
       },
       "reading C:\\ZKFILES.BBS: another program has the file open; run again later", true},
      // The Windows host refuses the open with the sharing violation's own
      // code, which the file layer raises as 53.
      {"open refused as held by another program",
       [](WatchedRun& r) {
         r.faults.failCall(FaultyFiles::Call::Open, 2, DosStatus::fail(dos::kSharingViolation));
       },
       "reading C:\\ZKFILES.BBS: another program has the file open; run again later", true},
      {"list held by another program while the run looks at its form",
       [](WatchedRun& r) {
         // Unix line ends alone would have this list refused for its form. Since the look at the
         // form cannot finish, the cause must be the program that holds the file, not the line
         // ends.
         r.files.putFile("C:\\ZKFILES.BBS", sample::replaceAll(sample::list(), "\r\n", "\n"));
         r.faults.failCall(FaultyFiles::Call::Read, 2, DosStatus::fail(dos::kSharingViolation));
       },
       "reading C:\\ZKFILES.BBS: another program has the file open; run again later", true},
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
    // The line is cut to the length of the expected text, so a row gives the beginning and leaves
    // open what may follow. The row for the list renamed over ends at "program" for that reason.
    EXPECT_EQ(run.cause().substr(0, std::string(c.cause).size()), c.cause) << c.name;
    EXPECT_EQ(run.inTheWay, c.inTheWay) << c.name;
  }
}

// On Windows the remedies are PowerShell's, for the file named, and no
// Unix tool is named.
TEST(FailureCauseTest, TheRemediesOnWindowsArePowerShells) {
  const std::string list = sample::list();
  const std::string utf8 = cp437TextToUtf8(list);
  // Seven lines, as many as a whole configuration has, so nothing but the line ends is wrong.
  // Without a CR the seven read as one line, and the reading runs out after it.
  const std::string unixConfig = "1\n2\n3\n4\n5\n6\n7\n";
  const struct {
    const char* name;
    const char* file;
    std::string bytes;
    const char* remedy;
  } cases[] = {
      {"an upload with a Unix line end", "C:\\ZKFILES.BBS",
       list + "NEW.ZIP         1,234  05-01-94 new upload\n",
       "every line must end in CR LF (PowerShell converts it: (Get-Content -Encoding Oem "
       "ZKFILES.BBS) | Set-Content -Encoding Oem ZKFILES.BBS)"},
      {"a configuration with Unix line ends", "C:\\MORVAL.CFG", unixConfig,
       ": the file has Unix line ends (LF only), so it reads as one long line; every line must "
       "end in CR LF (PowerShell converts it: (Get-Content -Encoding Oem MORVAL.CFG) | "
       "Set-Content -Encoding Oem MORVAL.CFG)"},
      {"UTF-8", "C:\\ZKFILES.BBS", utf8,
       "; convert it to code page 437 (in PowerShell, where chcp shows 437: (Get-Content "
       "-Encoding UTF8 ZKFILES.BBS) | Set-Content -Encoding Oem ZKFILES.BBS)"},
      {"UTF-8 with its mark", "C:\\ZKFILES.BBS", "\xEF\xBB\xBF" + utf8,
       "; remove the byte-order mark and convert it to code page 437 (in PowerShell"},
  };
  HostNames windows;
  // This flag is the one thing set on the host: it alone turns the remedies from unix2dos and
  // iconv to PowerShell.
  windows.windowsTools = true;
  for (const auto& c : cases) {
    WatchedRun run;
    run.files.putFile(c.file, c.bytes);
    std::string cause = run.cause(windows);
    EXPECT_NE(cause.find(c.remedy), std::string::npos) << c.name << ": " << cause;
    // Finding the PowerShell remedy does not show that the Unix one is gone, so the two Unix tools
    // are looked for by name as well.
    EXPECT_EQ(cause.find("unix2dos"), std::string::npos) << c.name;
    EXPECT_EQ(cause.find("iconv"), std::string::npos) << c.name;
  }
}

// A working directory that no DOS name leads back to: every relative name
// fails, and the cause says why instead of what the call found.
TEST(FailureCauseTest, AWorkingDirectoryWithoutADosNameIsToldAsOne) {
  WatchedRun run;
  // With the list gone, the call itself finds a missing file. The host's word about the working
  // directory must win over "the file does not exist", since a name that cannot be reached says
  // nothing about the file.
  run.files.deleteFile("C:\\ZKFILES.BBS");
  HostNames host;
  host.workingDirectoryWithoutDosName = "D:\\BBS\\files area 3";
  EXPECT_EQ(
      run.cause(host),
      "reading C:\\ZKFILES.BBS: the working directory D:\\BBS\\files area 3 cannot be reached "
      "by a DOS name (the file system gives it no short name, and the short form of its "
      "long name is another folder's or has letters code page 437 lacks); map a drive "
      "letter to it (MORVAL_DRIVE_<LETTER>=<directory>) and start morval there");

  WatchedRun noConfig;  // MORVAL.CFG is read before the area is
  noConfig.files.deleteFile("C:\\MORVAL.CFG");
  // The same host and a missing file as well, but the failure comes while the configuration is
  // read. The working directory must not be blamed for that one.
  EXPECT_EQ(noConfig.cause(host).find("cannot be reached"), std::string::npos);
}

// The look before the clean-up refuses such a list in memory as on the
// host: nothing is written, and the cause names the line and the remedy.
TEST(FailureCauseTest, AListTheRewriteWouldDamageIsKeptAndToldWithItsLine) {
  const std::string list = sample::list();
  const struct {
    const char* name;
    std::string list;
    const char* cause;
  } cases[] = {
      {"an upload with a Unix line end", list + "NEW.ZIP         1,234  05-01-94 new upload\n",
       "reading C:\\ZKFILES.BBS: the list has Unix line ends (LF only), the first at the end of "
       "line 15, and the lines after such an end read as one line: the rewrite would damage the "
       "list, so nothing was written; every line must end in CR LF (unix2dos converts it)"},
      {"UTF-8", cp437TextToUtf8(list),
       "reading C:\\ZKFILES.BBS: line 1 is UTF-8 text, not code page 437: the rewrite would "
       "damage the list, so nothing was written; convert it with iconv -f utf-8 -t cp437"},
  };
  for (const auto& c : cases) {
    WatchedRun run;
    run.files.putFile("C:\\ZKFILES.BBS", c.list);
    EXPECT_EQ(run.cause(), c.cause) << c.name;
    // A right message is not enough: the list must be byte for byte what it was. The missing
    // BUILD.ZK shows that the run stopped before the clean-up began to write, and the count of
    // handles that it closed what it had opened to look.
    EXPECT_EQ(run.files.contents("C:\\ZKFILES.BBS"), c.list) << c.name;
    EXPECT_FALSE(run.files.exists("C:\\BUILD.ZK")) << c.name;
    EXPECT_EQ(run.files.openHandles(), 0) << c.name;
  }
}

// The host is asked for the destination's path, which follows the DOS name in brackets; the source
// is named by its DOS path alone.
TEST(FailureCauseTest, ACopyOverTheListThatFailsNamesBothFiles) {
  FakeFiles files;
  FailureFacts facts;
  facts.error = 61;
  facts.step = {RunStep::cleaningUp, "ZKFILES.BBS", 8};
  // The values stand in the order of the fields: kind, path, source of the copy, whether the call
  // writes, status, extended error. For a copy the path is the file written over, so the line
  // reads "replacing" the path "with" the source.
  facts.lastCall = {FileCall::Kind::copy,  "C:\\BBS\\ZKFILES.BBS",
                    "C:\\BBS\\BUILD.ZK",   true,
                    DosStatus::fail(0x27), 0x27};
  HostNames host;
  host.hostPath = [](const std::string&) { return std::string("/srv/bbs/ZKFILES.BBS"); };
  EXPECT_EQ(describeFailure(facts, files, host),
            "replacing C:\\BBS\\ZKFILES.BBS (/srv/bbs/ZKFILES.BBS) with C:\\BBS\\BUILD.ZK: the "
            "disk is full");
  // No text belongs to error 99. The last call still carries the code of a full disk, yet the line
  // must not say so: the error the trap took decides, and without a text of its own it is given by
  // number.
  facts.error = 99;
  // The colon of a drive is followed by a backslash, so the first ": " in the line is the one
  // between the files and the reason. The comparison thus covers the reason and leaves the names
  // out.
  EXPECT_EQ(
      describeFailure(facts, files, host).substr(describeFailure(facts, files, host).find(": ")),
      ": Unprintable error (run-time error 99)");
}

// The host's own reason goes before what the DOS code would say: a quota,
// a size limit and a full disk are all DOS's "disk full", a refusal is
// "access denied" whoever refused.
TEST(FailureCauseTest, TheHostsReasonTellsTheCause) {
  FakeFiles files;
  // Filled by position: host path, drive mapping, working directory, sticky owner, area refusal,
  // user name, disk space. A field put between these in HostNames would shift the values after it.
  HostNames host{[](const std::string&) { return std::string("/srv/bbs/BUILD.ZK"); },
                 {},
                 {},
                 {},
                 {},
                 [] { return std::string("sysop"); },
                 [](const std::string&) {
                   // 4096 bytes free and a file of 40960 bytes, shown as 4,096 and 40,960. The
                   // full disk tells both numbers, the quota row the file's size alone, because
                   // free space on the disk does not explain a quota.
                   return std::optional<DiskSpace>({4096, 40960});
                 }};
  const struct {
    HostFault fault;
    bool forWriting;
    const char* why;
  } rows[] = {
      {HostFault::diskFull, true,
       "the disk is full (4,096 bytes free; BUILD.ZK had grown to 40,960 bytes)"},
      {HostFault::quotaUsedUp, true,
       "the disk quota of user sysop is used up (BUILD.ZK had grown to 40,960 bytes)"},
      {HostFault::fileSizeLimit, true, "the file-size limit (ulimit -f) is reached"},
      {HostFault::tooManyOpenFiles, false, "too many open files"},
      {HostFault::readOnlyFileSystem, true, "the file system is read-only"},
      {HostFault::fileRefused, false, "user sysop may not read the file"},
      {HostFault::fileRefused, true, "user sysop may not write the file"},
      {HostFault::directoryRefused, true, "user sysop may not write in the directory"},
  };
  for (const auto& row : rows) {
    FailureFacts facts;
    // The rows share this error, and the status below is access denied for each of them. What sets
    // one row's reason apart is the host fault and whether the call was writing: fileRefused gives
    // "may not read" or "may not write" by that flag.
    facts.error = errors::kPathFileAccessError;
    facts.step = {RunStep::cleaningUp, "BUILD.ZK", 8};
    facts.lastCall = {FileCall::Kind::close,
                      "C:\\BBS\\BUILD.ZK",
                      "",
                      row.forWriting,
                      DosStatus::fail(dos::kAccessDenied).because(row.fault),
                      5};
    std::string line = describeFailure(facts, files, host);
    // The names must follow the first word directly. In "writing C:\BBS\BUILD.ZK" the first blank
    // is at 7, so the path has to start at 8; a line without the names gives npos and fails too.
    EXPECT_EQ(line.rfind("C:\\BBS\\BUILD.ZK (/srv/bbs/BUILD.ZK): "), line.find(' ') + 1) << line;
    EXPECT_NE(line.find(row.why), std::string::npos) << line;
  }
}

// Error 5 in the header pass is the command interpreter's only when a
// command could not start it; otherwise the framed line was too long.
TEST(FailureCauseTest, IllegalFunctionCallInTheHeaderPass) {
  FakeFiles files;
  for (bool notStarted : {true, false}) {
    FailureFacts facts;
    facts.error = errors::kIllegalFunctionCall;
    // The fourth value of the step is the note that a command interpreter did not start. Error and
    // step are otherwise the same in both turns, so this flag alone picks the reason.
    facts.step = {RunStep::replacingHeader, "ZKFILES.BBS", 8, notStarted};
    std::string line = describeFailure(facts, files, HostNames{});
    EXPECT_NE(line.find(notStarted ? "COMSPEC" : "too large for a line"), std::string::npos)
        << line;
  }
}

// What the services saw inside the step, a command interpreter that did
// not start, is kept with the step the trap took the error in.
TEST(FailureCauseTest, AnInterpreterThatDidNotStartIsToldFromTheTrappedStep) {
  const struct {
    int failing;  // the command whose interpreter does not start
    const char* cause;
  } cases[] = {
      {1,
       "writing C:\\BUILD.ZK: the command interpreter could not be started (leave COMSPEC "
       "unset for the built-in one)"},
      {2,
       "replacing C:\\ZKFILES.BBS with C:\\BUILD.ZK: the command interpreter could not be "
       "started (leave COMSPEC unset for the built-in one)"},
  };
  for (const auto& c : cases) {
    WatchedRun run;
    // The interpreter the run was built with is kept and called for the commands that are not to
    // fail, so the run comes as far as the chosen command in the normal way.
    auto interpret = run.system.onExecute;
    int commands = 0;
    run.system.onExecute = [&](const std::string& program, const std::string& tail) {
      // The type is written out because both returns of the lambda must have the same type, and
      // the other one returns what the interpreter gives. The first command writes BUILD.ZK and
      // the second copies it over the list, which is why the two rows name different files.
      if (++commands == c.failing) return std::uint16_t{dos::kFileNotFound};
      return interpret(program, tail);
    };
    EXPECT_EQ(run.cause(), c.cause) << c.failing;
  }
}

// A copy the host refused for a reason DOS has no code for (access denied
// to the program) is told by the host's reason, not as a read-only file.
TEST(FailureCauseTest, ACopyTheHostRefusedTellsTheHostsReason) {
  FakeFiles files;
  FailureFacts facts;
  facts.error = 75;
  facts.step = {RunStep::cleaningUp, "ZKFILES.BBS", 8};
  // Access denied, by status and by extended code, in all three rows. Without a note from the host
  // this reads as a read-only file, and the note alone changes the reason.
  facts.lastCall = {
      FileCall::Kind::copy, "C:\\ZKFILES.BBS", "C:\\BUILD.ZK", true, DosStatus::fail(5), 5};
  const struct {
    std::optional<CopyNote> refusal;
    const char* why;
  } cases[] = {
      {std::nullopt, ": access refused: the file or its directory is read-only"},
      {CopyNote{CopyNote::Kind::refusedForOtherNames, "C:\\ZKFILES.BBS", 3, ""},
       ": the list has 3 names (hard links), and MORVAL_HARD_LINKS=refuse keeps such a list as "
       "it is; nothing was written over it"},
      {CopyNote{CopyNote::Kind::refusedForAccessList, "C:\\ZKFILES.BBS", 0, ""},
       ": the file has an access control list (ACL) that its copy could not be given; nothing "
       "was written over it"},
  };
  for (const auto& c : cases) {
    // The facts are shared by the rows, so the note is set anew in each turn, to nothing in the
    // first.
    facts.hostRefusal = c.refusal;
    std::string line = describeFailure(facts, files, HostNames{});
    EXPECT_EQ(line.substr(0, line.find(": ")), "replacing C:\\ZKFILES.BBS with C:\\BUILD.ZK");
    // Compared from the first ": " for the length of the expected text, so advice that follows the
    // reason does not matter here.
    EXPECT_EQ(line.substr(line.find(": "), std::string(c.why).size()), c.why) << line;
  }
}

// A copy refused because another program changed the list tells what
// stands at the name: the run's earlier copy (with the change, or put back
// to the other program's bytes) or the other program's own file.
TEST(FailureCauseTest, AListChangedAfterTheRunsOwnCopySaysWhatStandsAtItsName) {
  FakeFiles files;
  FailureFacts facts;
  facts.error = 75;
  facts.step = {RunStep::replacingHeader, "ZKFILES.BBS", 8};
  // The copy that fails is the header pass's, of MORVAL.TMP, with 0x22 as its extended code. That
  // code is enough for the line to tell of a change, as the row without a note shows.
  facts.lastCall = {
      FileCall::Kind::copy, "C:\\ZKFILES.BBS", "C:\\MORVAL.TMP", true, DosStatus::fail(0x22), 0x22};
  using Kind = CopyNote::Kind;
  const std::string changed = "ZKFILES.BBS was changed by another program during the run";
  const struct {
    std::optional<Kind> kind;
    std::string why;
  } cases[] = {
      {std::nullopt, changed + "; nothing was written over it"},
      {Kind::changedAfterOwnCopy,
       changed + ", after the run's copy of BUILD.ZK had replaced it; it holds that copy with "
                 "the other program's change, and nothing more was written over it"},
      {Kind::otherFileInPlace, changed + ": after the run's copy of BUILD.ZK had replaced it, "
                                         "another file was put in its place, which is kept as it "
                                         "is"},
      {Kind::putBack, changed + ", through a file it held open, which the run's copy of BUILD.ZK "
                                "had replaced; the list is put back as that program left it"},
      {Kind::notPutBack,
       changed + ", through a file it held open, which the run's copy of BUILD.ZK had replaced; "
                 "that file could not be put back, so ZKFILES.BBS holds the run's copy without "
                 "what the other program wrote"},
      {Kind::changedBothWays,
       changed + ", both at its name and through a file it held open, which the run's copy of "
                 "BUILD.ZK had replaced; what stands at the name is kept as it is, without what "
                 "was written through the held file"},
  };
  for (const auto& c : cases) {
    // Cleared first, or the row without a kind would get whatever note an earlier turn left.
    facts.hostRefusal.reset();
    // The last value is the run's earlier copy, BUILD.ZK, and not the source of the copy that
    // failed, MORVAL.TMP. The line names both: the one that failed before the colon, the one that
    // had replaced the list after it.
    if (c.kind) facts.hostRefusal = CopyNote{*c.kind, "C:\\ZKFILES.BBS", 0, "C:\\BUILD.ZK"};
    EXPECT_EQ(describeFailure(facts, files, HostNames{}),
              "replacing C:\\ZKFILES.BBS with C:\\MORVAL.TMP: " + c.why + ": run morval again");
    // Another program is in the way in each of these cases, also where the run's first copy had
    // already been written over the list.
    EXPECT_TRUE(anotherProgramInTheWay(facts, files));
  }
}

// In a sticky shared area a file of another user can be neither written
// afresh nor replaced: the line names its owner and who can clear the way,
// for a work file and for the list; any other failure keeps its own words.
TEST(FailureCauseTest, AFileThatAnotherUserKeepsInAStickyDirectoryNamesItsOwner) {
  using Kind = FileCall::Kind;
  // The remedy depends on the file as well as on its owner: a work file is to be removed by the
  // owner or root, while for the list the program is to be run as one of them. An owner without a
  // name is told by uid, and the mode is printed in octal, 03775 as 3775.
  const struct {
    const char* name;
    ErrorNumber error;
    FileCall call;
    std::optional<StickyFileOwner> owner;
    const char* cause;
  } cases[] = {
      {"work file of a user without a name",
       errors::kPathFileAccessError,
       {Kind::open, "C:\\BBS\\BUILD.ZK", "", true, DosStatus::fail(5), 5},
       StickyFileOwner{4242, "", 03775},
       "writing C:\\BBS\\BUILD.ZK (/srv/bbs/BUILD.ZK): the file belongs to uid 4242, and in "
       "this directory (mode 3775, sticky) only a file's owner may replace or remove it: uid "
       "4242 or root must remove it"},
      {"the list of a named user",
       errors::kPathFileAccessError,
       {Kind::copy, "C:\\BBS\\ZKFILES.BBS", "C:\\BBS\\BUILD.ZK", true, DosStatus::fail(5), 5},
       StickyFileOwner{1001, "alice", 01777},
       "replacing C:\\BBS\\ZKFILES.BBS (/srv/bbs/ZKFILES.BBS) with C:\\BBS\\BUILD.ZK: the "
       "file belongs to user alice (uid 1001), and in this directory (mode 1777, sticky) only a "
       "file's owner may replace or remove it: run morval as alice or root"},
      {"refused where no owner keeps it",
       errors::kPathFileAccessError,
       {Kind::open, "C:\\BBS\\BUILD.ZK", "", true, DosStatus::fail(5), 5},
       std::nullopt,
       "writing C:\\BBS\\BUILD.ZK (/srv/bbs/BUILD.ZK): access refused: the file or its "
       "directory is read-only or not permitted to this user"},
      {"a read is no replace",
       errors::kPathFileAccessError,
       {Kind::open, "C:\\BBS\\ZKFILES.BBS", "", false, DosStatus::fail(5), 5},
       StickyFileOwner{4242, "", 03775},
       "reading C:\\BBS\\ZKFILES.BBS (/srv/bbs/ZKFILES.BBS): access refused: the file or its "
       "directory is read-only or not permitted to this user"},
      {"a full disk is the disk's",
       errors::kDiskFull,
       {Kind::write, "C:\\BBS\\BUILD.ZK", "", true, DosStatus::fail(0x27), 0x27},
       StickyFileOwner{4242, "", 03775},
       "writing C:\\BBS\\BUILD.ZK (/srv/bbs/BUILD.ZK): the disk is full"},
  };
  FakeFiles files;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FailureFacts facts;
    facts.error = c.error;
    facts.step = {RunStep::cleaningUp, "BUILD.ZK", 8};
    facts.lastCall = c.call;
    // Keeps what follows the last backslash, so C:\BBS\BUILD.ZK becomes /srv/bbs/BUILD.ZK. The
    // lambda for the owner answers with the row's owner for whatever path it is asked. That a read
    // or a full disk does not name the owner must therefore come from the rules, not from the
    // host's answer.
    HostNames host{[](const std::string& dosPath) {
                     return "/srv/bbs/" + dosPath.substr(dosPath.rfind('\\') + 1);
                   },
                   {},
                   {},
                   [&](const std::string&) { return c.owner; },
                   {}};
    EXPECT_EQ(describeFailure(facts, files, host), c.cause);
  }
}

// The host may know more of a refusal than the DOS error tells, and shows
// DOS texts in its own form; a lock of another run and a quote the command
// line left in a name are this program's own to tell.
TEST(FailureCauseTest, TheHostTellsItsOwnRefusalsAndShowsDosPathsItsWay) {
  FakeFiles files;
  HostNames host;
  host.hostPath = [](const std::string&) { return std::string("D:\\K\xc3\x84SE\\ZKFILES.BBS"); };
  // In code page 437 the byte 8Eh is a capital A with two dots, which is C3 84 in UTF-8. The DOS
  // path in the line must come out in that form, while the host path is in it already.
  host.dosText = [](const std::string& dos) { return cp437TextToUtf8(dos); };
  // The host gives this answer for whatever file it is asked about. It may replace the reason for
  // errors 75 and 53, but not a full disk, a locked area or a quote in the name.
  host.refusalOf = [](const std::string&) { return std::string("it is a directory, not a file"); };
  const struct {
    ErrorNumber error;
    std::uint16_t extended;
    const char* path;
    const char* why;
  } cases[] = {
      {75, 5, "D:\\K\x8eSE\\ZKFILES.BBS", "it is a directory, not a file"},
      {53, 2, "D:\\K\x8eSE\\ZKFILES.BBS", "it is a directory, not a file"},
      {61, 0x27, "D:\\K\x8eSE\\ZKFILES.BBS", "the disk is full"},
      {70, 0x21, "D:\\K\x8eSE\\ZKFILES.BBS",
       "the area is locked by a program this host cannot name, and the wait for it ran out"},
      {76, 3, "D:\\K\x8eSE\\\"X\\ZKFILES.BBS",
       "the name holds a double quote, which no DOS name may hold; on the command line, quotes "
       "go around the whole directory (\"C:\\My BBS\\CFG\")"},
  };
  for (const auto& c : cases) {
    FailureFacts facts;
    facts.error = c.error;
    facts.step = {RunStep::cleaningUp, "ZKFILES.BBS", 8};
    facts.lastCall = {FileCall::Kind::open,        c.path,    "", true,
                      DosStatus::fail(c.extended), c.extended};
    std::string line = describeFailure(facts, files, host);
    // The first ": " ends the names, since a drive's colon has a backslash after it. This part is
    // compared whole, and so shows that the path went through dosText and that the host path
    // stands behind it.
    EXPECT_EQ(line.substr(0, line.find(": ") + 2),
              "writing " + cp437TextToUtf8(c.path) + " (D:\\K\xc3\x84SE\\ZKFILES.BBS): ")
        << c.error;
    EXPECT_NE(line.find(c.why), std::string::npos) << line;
  }
  // An empty answer means that the host cannot tell, and the line falls back to what the DOS error
  // says.
  host.refusalOf = [](const std::string&) { return std::string(); };
  FailureFacts facts;
  facts.error = 53;
  facts.lastCall = {FileCall::Kind::open, "C:\\ZKFILES.BBS", "", false, DosStatus::fail(2), 2};
  std::string line = describeFailure(facts, files, host);
  EXPECT_NE(line.find(": the file does not exist"), std::string::npos) << line;
}

// A refused area is told by its lock file, whichever file the run met the
// refusal on.
TEST(FailureCauseTest, ARefusedAreaNamesItsLockFile) {
  FakeFiles files;
  HostNames host;
  // Cuts off the drive and its backslash and changes nothing else, so the backslash after AREA
  // stays in the expected host path.
  host.hostPath = [](const std::string& dos) { return "/srv/" + dos.substr(3); };
  host.areaRefusal = "the area's lock file MORVAL.LCK is a symbolic link";
  FailureFacts facts;
  facts.error = 75;
  facts.step = {RunStep::readingConfig, "MORVAL.CFG", 1};
  // The call was for MORVAL.CFG. The line keeps its directory, puts MORVAL.LCK in place of the
  // file name and says "locking" instead of "reading", as the refusal holds for the whole area.
  facts.lastCall = {FileCall::Kind::open, "C:\\AREA\\MORVAL.CFG", "", false, DosStatus::fail(5), 5};
  EXPECT_EQ(describeFailure(facts, files, host),
            "locking C:\\AREA\\MORVAL.LCK (/srv/AREA\\MORVAL.LCK): the area's lock file "
            "MORVAL.LCK is a symbolic link");
}

}  // namespace
}  // namespace morval

namespace morval {
namespace {

// A list whose header has the given number of lines (frame lines at the
// top and bottom), then the sample's entries, a continuation among them.
std::vector<std::string> listWithHeader(std::size_t headerLines) {
  // The loop leaves room for the bottom line: for 6 it starts with the top line, adds framed lines
  // up to 5, and the bottom line makes 6. A number below 2 still gives two lines, the top and the
  // bottom.
  std::vector<std::string> lines = {sample::rule("\xC9", "\xBB")};
  while (lines.size() + 1 < headerLines) lines.push_back(sample::framed("  Utilities"));
  lines.push_back(sample::rule("\xC8", "\xBC"));
  for (const std::string& entry : sample::entries()) lines.push_back(entry);
  return lines;
}

TEST(FailureCauseTest, TheInfoLineReplacesOnlyAHeaderLine) {
  const std::string belowHeader =
      " of ZKFILES.BBS, below its 9 header lines: that line is counted as a file";
  // The totals pass over nine lines whatever the header has. With 6 header lines, three entry
  // lines go uncounted and 2 files are told instead of 4. With 12, three header lines are counted
  // as files, which makes 7, while the bytes stay at 1,485,621.
  const struct {
    std::size_t headerLines;
    const char* infoLine;
    const char* cause;  // "" when the run completes
    const char* bytes = "";
    const char* files = "";
  } cases[] = {
      {6, "-3",
       "reading C:\\ZKFILES.BBS: line 3 of MORVAL.CFG gives -3, below 1, so the info line would "
       "replace line 1 (\"\xC9\xCD\xCD"},
      {6, "0", "reading C:\\ZKFILES.BBS: line 3 of MORVAL.CFG gives 0, below 1"},
      {6, "1", "", "1,049,575", "2"},
      {6, "8",
       "the info line would replace line 8, and line 7 above it is a file entry "
       "(\"ARJ241.EXE    233,472   3-08-93 ARJ arch...\")"},
      {9, "8", "", "1,485,621", "4"},
      {9, "9", "", "1,485,621", "4"},
      {9, "10", "the info line would replace line 10, and that line is a file entry"},
      {12, "10", "", "1,485,621", "7"},
      {12, "12", "", "1,485,621", "7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.headerLines) + " header lines, info line " + c.infoLine);
    WatchedRun run;
    std::vector<std::string> lines = listWithHeader(c.headerLines);
    // The third of the seven lines is the number of the info line, the one value that differs
    // between the rows.
    run.files.putFile("C:\\MORVAL.CFG",
                      std::string("\xBA\r\n\xBA\r\n") + c.infoLine + "\r\nN\r\nN\r\n80\r\nN\r\n");
    run.files.putFile("C:\\ZKFILES.BBS", sample::crlf(lines));
    std::string cause = run.cause();
    std::string list = run.files.contents("C:\\ZKFILES.BBS");
    if (*c.cause != '\0') {
      EXPECT_NE(cause.find(c.cause), std::string::npos) << cause;
      // Refused rows are held to more than their reason: the line says that nothing was written,
      // the help was shown, and the list is unchanged.
      EXPECT_NE(cause.find("; nothing was written: "), std::string::npos) << cause;
      EXPECT_TRUE(showedHelp(run.system));
      EXPECT_EQ(list, sample::crlf(lines));
      continue;
    }
    EXPECT_EQ(cause, "(no failure)");
    // Reached by rows that complete, with numbers from 1 up. The refused rows leave the loop turn
    // above, and must: 0 or -3 would lead outside the lines below.
    std::size_t replaced = std::stoul(c.infoLine);
    // The expected list is the old one with this single line exchanged, so a line moved, lost or
    // changed elsewhere fails the comparison.
    lines[replaced - 1] = sample::infoLine(c.bytes, c.files);
    EXPECT_EQ(list, sample::crlf(lines));
    std::string warning =
        "line 3 of MORVAL.CFG puts the info line on line " + std::to_string(replaced) + belowHeader;
    // The warning belongs to numbers above 9, such as 10 and 12 in the header of 12 lines, and
    // must come exactly once. Number 9 is the last without one.
    EXPECT_EQ(std::count(run.warnings.begin(), run.warnings.end(), warning), replaced > 9 ? 1 : 0);
  }
}

TEST(FailureCauseTest, TheInfoLineIsPlacedInTheListAsTheCleanUpLeavesIt) {
  // Two blank lines in a 6-line header: the clean-up drops them, and line 8
  // of the list as it is would be line 6 of the list the header pass reads.
  std::vector<std::string> lines = listWithHeader(6);
  lines.insert(lines.begin() + 2, {"", "   "});
  for (const char* cleanup : {"Y", "N"}) {
    SCOPED_TRACE(cleanup);
    WatchedRun run;
    run.files.putFile("C:\\MORVAL.CFG", sample::config(cleanup));
    run.files.putFile("C:\\ZKFILES.BBS", sample::crlf(lines));
    std::string cause = run.cause();
    if (*cleanup == 'Y') {
      EXPECT_NE(cause.find("line 8, and line 7 above it is a file entry"), std::string::npos)
          << cause;
    } else {
      EXPECT_EQ(cause, "(no failure)");
    }
  }
}

// Each rule of the cause in its turn, from facts made by hand: a row names
// the rule it reaches, and the facts of each row would also satisfy a rule
// asked later where one fits, so the order shows.
TEST(FailureCauseTest, EachRuleOfTheCauseTellsItsOwn) {
  using Kind = FileCall::Kind;
  const FileCall openList{Kind::open, "C:\\ZKFILES.BBS", "", false, {}, 0};
  const FileCall writeList{Kind::open, "C:\\ZKFILES.BBS", "", true, {}, 0};
  const FileCall copyOverList{Kind::copy, "C:\\ZKFILES.BBS", "C:\\BUILD.ZK", true, {}, 0};
  // Takes the call by value, so the three calls above stay as they are for other rows. The status
  // is access denied whatever the row's error is; the row is told apart by its error, its extended
  // code and its host fault.
  auto with = [](FileCall call, std::uint16_t extendedError, HostFault fault = HostFault::none) {
    call.extendedError = extendedError;
    call.status = DosStatus::fail(dos::kAccessDenied).because(fault);
    return call;
  };
  auto mapped = [](HostNames host) {
    host.driveMapping = [](const std::string&) { return std::string("C: is /srv/bbs"); };
    return host;
  };
  HostNames sticky;
  sticky.stickyOwner = [](const std::string&) {
    return std::optional<StickyFileOwner>(StickyFileOwner{1001, "sysop", 01777});
  };
  // Also given to rows that must not use it: a list changed meanwhile and a quote in the name are
  // both told before the host is asked. Where the host does get its turn, "it is a link" wins over
  // the fault noted in the call.
  HostNames refusing;
  refusing.refusalOf = [](const std::string&) { return std::string("it is a link"); };
  HostNames noDosName;
  noDosName.workingDirectoryWithoutDosName = "/srv/area";
  HostNames offDrives = mapped({});
  offDrives.workingDirectoryOffDrives = "/home/op";
  HostNames refusedArea;
  refusedArea.areaRefusal = "the area is not this user's";
  CopyNote aclRefused;
  aclRefused.kind = CopyNote::Kind::refusedForAccessList;
  auto stepOf = [](RunStep step, const char* dosPath = "") {
    StepNote note;
    note.step = step;
    note.dosPath = dosPath;
    return note;
  };
  auto factsOf = [](ErrorNumber error, const StepNote& step, const FileCall& call = {}) {
    FailureFacts facts;
    facts.error = error;
    facts.step = step;
    facts.lastCall = call;
    return facts;
  };
  // Turns the wait that "ran out" into one "ended by Ctrl-C"; the rest of the facts stays as it
  // was.
  auto waitEnded = [](FailureFacts facts) {
    facts.lockWaitEnded = true;
    return facts;
  };
  auto refusedWith = [](FailureFacts facts, const CopyNote& note) {
    facts.hostRefusal = note;
    return facts;
  };
  // This step has no path, so the file in the line has to come from the last call. The row for a
  // file too short does the reverse: it has no call, and the path stands in the step.
  const StepNote counting = stepOf(RunStep::countingTotals);
  StepNote notStarted = stepOf(RunStep::cleaningUp);
  notStarted.interpreterNotStarted = true;
  StepNote placing = stepOf(RunStep::placingInfoLine, "C:\\ZKFILES.BBS");
  placing.infoLineNumber = 3;
  placing.line = 3;
  // The row looks for this text alone, so what the step noted of the line must reach the operator.
  placing.lineText = "NEW.ZIP  1,234";

  // The bytes with an end mark also stand in the row for a copy the host refused, to show that the
  // host's reason is told before the mark. They are written as two strings because B is a hex
  // digit and would be read into the escape before it. A is byte 1 and the mark byte 2, as the
  // expected text says.
  const struct {
    const char* rule;
    FailureFacts facts;
    HostNames host;
    const char* why;  // in the line
    std::string listBytes = sample::list();
  } cases[] = {
      {"changed meanwhile",
       factsOf(errors::kPathFileAccessError, counting, with(openList, dos::kChangedMeanwhile)),
       refusing,
       ": ZKFILES.BBS was changed by another program during the run; nothing was written over "
       "it: run morval again"},
      {"area locked",
       waitEnded(
           factsOf(errors::kPermissionDenied, counting, with(writeList, dos::kLockViolation))),
       sticky,
       ": the area is locked by a program this host cannot name, and the wait for it was ended by "
       "Ctrl-C"},
      {"owned in a sticky directory",
       factsOf(errors::kPermissionDenied, counting, with(writeList, 0)), sticky,
       ": the file belongs to user sysop (uid 1001), and in this directory (mode 1777, sticky) "
       "only a file's owner may replace or remove it: sysop or root must remove it"},
      {"working directory without a DOS name",
       factsOf(errors::kFileNotFound, counting, with(openList, 0)), noDosName,
       ": the working directory /srv/area cannot be reached by a DOS name"},
      {"quote in the name",
       factsOf(errors::kPathNotFound, counting,
               {Kind::open, "C:\\MY\"BBS\\ZKFILES.BBS", "", false, DosStatus::fail(3), 0}),
       refusing, ": the name holds a double quote, which no DOS name may hold"},
      {"host's own refusal",
       factsOf(errors::kFileNotFound, counting, with(openList, 0, HostFault::fileRefused)),
       refusing, ": it is a link"},
      {"host fault of the call",
       factsOf(errors::kPathFileAccessError, counting,
               with(writeList, 0, HostFault::readOnlyFileSystem)),
       {},
       ": the file system is read-only (mounted read-only)"},
      {"interpreter not started",
       factsOf(errors::kIllegalFunctionCall, notStarted),
       {},
       "the command interpreter could not be started (leave COMSPEC unset for the built-in "
       "one)"},
      {"info line misplaced", factsOf(errors::kPathFileAccessError, placing), {}, "NEW.ZIP  1,234"},
      {"rewrite would damage",
       factsOf(errors::kPathFileAccessError, stepOf(RunStep::checkingList, "C:\\ZKFILES.BBS")),
       {},
       ": the rewrite would damage the list, so nothing was written; every line must end in CR "
       "LF (unix2dos converts it)",
       sample::list() + "NEW.ZIP         1,234  05-01-94 new upload\n"},
      {"file missing", factsOf(errors::kFileNotFound, counting, with(openList, 0)), mapped({}),
       ": the file does not exist (C: is /srv/bbs)"},
      {"directory missing",
       factsOf(errors::kPathNotFound, counting, with(openList, 0)),
       {},
       ": its directory does not exist"},
      {"file too short",
       factsOf(errors::kInputPastEndOfFile, stepOf(RunStep::countingTotals, "C:\\ZKFILES.BBS")),
       {},
       ": it holds only 2 lines, fewer than the nine lines of the header",
       "ONE\r\nTWO\r\n"},
      {"working directory off the drives",
       factsOf(errors::kDeviceUnavailable, counting, with(openList, 0)), offDrives,
       ": the working directory /home/op is on no mapped drive (C: is /srv/bbs); start morval "
       "in a directory under a mapped drive, or map one with MORVAL_DRIVE_<LETTER>=<directory>"},
      {"drive not mapped",
       factsOf(errors::kDeviceUnavailable, counting, with(openList, 0)),
       {},
       ": the drive is not mapped (map it with MORVAL_DRIVE_<LETTER>=<directory>) or the name is "
       "a device"},
      {"held open",
       factsOf(errors::kPermissionDenied, counting, with(openList, dos::kSharingViolation)),
       {},
       ": another program has the file open; run again later"},
      {"write-protected",
       factsOf(errors::kPermissionDenied, counting, with(writeList, 0)),
       {},
       ": refused: the disk, the directory or the file is write-protected or read-only"},
      {"area refused", factsOf(errors::kPathFileAccessError, counting), refusedArea,
       "the area is not this user's"},
      {"copy refused by the host",
       refusedWith(factsOf(errors::kPathFileAccessError, counting, with(copyOverList, 0)),
                   aclRefused),
       {},
       ": the file has an access control list (ACL) that its copy could not be given; nothing "
       "was written over it, so the ACL stays (getfacl shows it)",
       "A\x1A"
       "B"},
      {"bytes after the end mark",
       factsOf(errors::kPathFileAccessError, counting, with(copyOverList, 0)),
       {},
       ": the file holds bytes after its end-of-file mark (1Ah at byte 2), which the rewrite "
       "would lose; the file is kept as it is: remove the mark or the bytes after it",
       "A\x1A"
       "B"},
      {"cause of the error",
       factsOf(errors::kDiskFull, counting, with(writeList, 0)),
       {},
       ": the disk is full"},
      {"none: the error's own text",
       factsOf(errors::kOverflow, counting),
       {},
       "Overflow (run-time error 6)"},
  };
  for (const auto& c : cases) {
    // A new disk for each row, holding just the list. Rules that look into the file see the row's
    // own bytes, and the sample list where the row gives none.
    FakeFiles files;
    files.putFile("C:\\ZKFILES.BBS", c.listBytes);
    std::string line = describeFailure(c.facts, files, c.host);
    EXPECT_NE(line.find(c.why), std::string::npos) << c.rule << ": " << line;
  }
}

}  // namespace
}  // namespace morval
