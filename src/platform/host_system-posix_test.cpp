#include "platform/host_system-posix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/dos_files.h"
#include "platform/host_settings.h"

namespace morval {
namespace {

// Records what the built-in interpreter asks of the files; nothing exists.
class RecordingFiles : public DosFiles {
 public:
  std::vector<std::string> changes;

  int currentDrive() override { return 2; }
  DosResult<std::string> currentDirectory(int) override { return {"BBS", {}}; }
  DosResult<std::uint16_t> open(const std::string&, std::uint8_t) override { return missing(); }
  DosResult<std::uint16_t> create(const std::string&, std::uint8_t) override { return missing(); }
  DosResult<std::uint16_t> read(std::uint16_t, std::uint8_t*, std::uint16_t) override {
    return missing();
  }
  DosResult<std::uint16_t> write(std::uint16_t, const std::uint8_t*, std::uint16_t) override {
    return missing();
  }
  DosStatus close(std::uint16_t) override { return {}; }
  DosResult<std::uint16_t> deviceInfo(std::uint16_t) override { return missing(); }
  DosStatus setDeviceInfo(std::uint16_t, std::uint16_t) override { return {}; }
  std::uint16_t extendedError() override { return 0; }
  void diskReset() override {}
  DosStatus deleteFile(const std::string& path) override {
    changes.push_back("delete " + path);
    return DosStatus::fail(dos::kFileNotFound);
  }
  DosStatus replaceWithCopy(const std::string& source, const std::string& destination) override {
    changes.push_back("copy " + source + " " + destination);
    return {};
  }
  DosStatus unchangedSinceRead(const std::string&) override { return {}; }

 private:
  static DosResult<std::uint16_t> missing() { return {0, DosStatus::fail(dos::kFileNotFound)}; }
};

// Puts another open file on a standard descriptor for the life of the
// object. Checks are made after restore(), so that a failure message is
// not lost into the file.
class DescriptorSwap {
 public:
  DescriptorSwap(int descriptor, int replacement)
      : descriptor_(descriptor), saved_(dup(descriptor)) {
    dup2(replacement, descriptor);
  }
  ~DescriptorSwap() { restore(); }
  DescriptorSwap(const DescriptorSwap&) = delete;
  DescriptorSwap& operator=(const DescriptorSwap&) = delete;

  void restore() {
    if (saved_ < 0) return;
    dup2(saved_, descriptor_);
    ::close(saved_);
    saved_ = -1;
  }

 private:
  int descriptor_;
  int saved_;
};

std::string interpreterTail(const std::string& line) {
  return std::string(1, static_cast<char>(3 + line.size())) + "/C " + line + "\r";
}

class HostSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/morval-host-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(directory); }

  HostSystem makeSystem(std::vector<std::string> environment = {}) {
    const char* argv[] = {"morval"};
    return HostSystem(
        1, argv, std::move(environment), files, [this](std::string_view bytes) { screen += bytes; },
        [this] { ++keyWaits; });
  }

  int openFile(const std::string& name, const std::string& contents = "") {
    std::string path = directory + "/" + name;
    std::ofstream(path, std::ios::binary) << contents;
    return ::open(path.c_str(), O_RDWR);
  }
  std::string contentsOf(const std::string& name) {
    std::ifstream in(directory + "/" + name, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }

  // A pseudo-terminal's far end: a descriptor for which isatty holds.
  int openTerminal() {
    int controller = posix_openpt(O_RDWR | O_NOCTTY);
    if (controller < 0 || grantpt(controller) != 0 || unlockpt(controller) != 0) return -1;
    terminalController = controller;
    return ::open(ptsname(controller), O_RDWR | O_NOCTTY);
  }

  std::string directory;
  RecordingFiles files;
  std::string screen;
  int keyWaits = 0;
  int terminalController = -1;
};

TEST(DosCommandTail, ArgumentsEachBehindOneBlankUpTo126Characters) {
  const char* none[] = {"morval"};
  const char* one[] = {"morval", "c:\\bbs\\files"};
  const char* two[] = {"morval", "a", "b c"};
  std::string longArgument(200, 'x');
  const char* many[] = {"morval", longArgument.c_str()};
  EXPECT_EQ(dosCommandTail(1, none), "\r");
  EXPECT_EQ(dosCommandTail(2, one), " c:\\bbs\\files\r");
  EXPECT_EQ(dosCommandTail(3, two), " a b c\r");
  EXPECT_EQ(dosCommandTail(2, many), " " + std::string(125, 'x') + "\r");
}

TEST(DosVersionSetting, MinorVersionCountsInHundredths) {
  struct Case {
    std::string value;
    std::optional<std::uint16_t> version;
  } cases[] = {
      {"2.0", 0x0200},      {"2.1", 0x020A},         {"2.10", 0x020A},
      {"3.3", 0x031E},      {"6.22", 0x0616},        {"7", 0x0700},
      {"", std::nullopt},   {"x.1", std::nullopt},   {"2.100", std::nullopt},
      {"2.", std::nullopt}, {"256.0", std::nullopt}, {"-2.0", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parseDosVersion(c.value), c.version) << c.value;
}

TEST_F(HostSystemTest, VersionIs622UnlessTheTestSettingNamesAnother) {
  EXPECT_EQ(makeSystem().version(), 0x0616);
  EXPECT_EQ(makeSystem({"MORVAL_DOS_VERSION=2.0"}).version(), 0x0200);
  EXPECT_EQ(makeSystem({"MORVAL_DOS_VERSION=soon"}).version(), 0x0616);
  EXPECT_EQ(makeSystem({"morval_dos_version=2.0"}).version(), 0x0616);
}

TEST_F(HostSystemTest, TodayIsTheLocalDate) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  DosDate date = makeSystem().today();
  // Around midnight the two clocks may see different days.
  if (date.day != local.tm_mday) GTEST_SKIP() << "the day changed during the test";
  EXPECT_EQ(date.year, local.tm_year + 1900);
  EXPECT_EQ(date.month, local.tm_mon + 1);
}

TEST_F(HostSystemTest, ADateSettingFixesTheDate) {
  DosDate fixed = makeSystem({"MORVAL_DATE=2001-03-05"}).today();
  EXPECT_EQ(fixed.year, 2001);
  EXPECT_EQ(fixed.month, 3);
  EXPECT_EQ(fixed.day, 5);
  // A malformed setting falls back to the host clock.
  int hostYear = makeSystem().today().year;
  for (const char* malformed : {"MORVAL_DATE=2001-13-05", "MORVAL_DATE=01-03-05", "MORVAL_DATE=x"})
    EXPECT_EQ(makeSystem({malformed}).today().year, hostYear) << malformed;
}

TEST_F(HostSystemTest, DeviceWordsTellTheConsoleFromFilesAndNul) {
  HostSystem system = makeSystem();
  int file = openFile("out.txt");
  int nul = ::open("/dev/null", O_RDWR);
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  int terminal = openTerminal();

  std::uint16_t fileWord, nulWord, pipeWord, terminalWord = 0;
  {
    DescriptorSwap swap(1, file);
    fileWord = system.standardDeviceInfo(1);
  }
  {
    DescriptorSwap swap(0, nul);
    nulWord = system.standardDeviceInfo(0);
  }
  {
    DescriptorSwap swap(0, pipeEnds[0]);
    pipeWord = system.standardDeviceInfo(0);
  }
  if (terminal >= 0) {
    DescriptorSwap swap(1, terminal);
    terminalWord = system.standardDeviceInfo(1);
  }
  for (int descriptor : {file, nul, pipeEnds[0], pipeEnds[1], terminal, terminalController})
    if (descriptor >= 0) ::close(descriptor);

  EXPECT_EQ(fileWord & dos::kDeviceIsCharacter, 0);
  EXPECT_EQ(pipeWord & dos::kDeviceIsCharacter, 0);
  EXPECT_NE(nulWord & dos::kDeviceIsCharacter, 0);
  EXPECT_EQ(nulWord & (dos::kDeviceConsoleIn | dos::kDeviceConsoleOut), 0);
  if (terminal < 0) GTEST_SKIP() << "no pseudo-terminal here";
  EXPECT_EQ(terminalWord, 0x80D3);
}

TEST_F(HostSystemTest, StandardHandlesCarryBytesUnchanged) {
  HostSystem system = makeSystem();
  int out = openFile("out.txt");
  int in = openFile("in.txt", std::string("a\r\n\x1A\0", 5));
  std::vector<std::optional<std::uint8_t>> read;
  {
    DescriptorSwap output(1, out);
    DescriptorSwap input(0, in);
    system.writeStandardOutput(std::string_view("x\r\n\0y", 5));
    system.directConsoleOutput(0x07);
    for (int i = 0; i < 7; ++i) read.push_back(system.readStandardInput());
  }
  ::close(out);
  ::close(in);
  EXPECT_EQ(contentsOf("out.txt"), std::string("x\r\n\0y\x07", 6));
  EXPECT_EQ(screen, "");
  std::vector<std::optional<std::uint8_t>> expected{'a', '\r',         '\n',        0x1A,
                                                    0,   std::nullopt, std::nullopt};
  EXPECT_EQ(read, expected);
}

TEST_F(HostSystemTest, OnATerminalConsoleOutputAndKeyWaitsUseTheHostCallbacks) {
  HostSystem system = makeSystem();
  int terminal = openTerminal();
  if (terminal < 0) GTEST_SKIP() << "no pseudo-terminal here";
  {
    DescriptorSwap output(1, terminal);
    DescriptorSwap input(0, terminal);
    system.directConsoleOutput('H');
    system.execute("\\COMMAND.COM", interpreterTail("DEL BUILD.ZK"));
    system.flushAndWaitKey();
  }
  ::close(terminal);
  ::close(terminalController);
  EXPECT_EQ(screen, "HFile not found\r\n");
  EXPECT_EQ(keyWaits, 1);
}

TEST_F(HostSystemTest, RedirectedInputGivesTheKeyWaitItsNextByte) {
  HostSystem system = makeSystem();
  int in = openFile("in.txt", "klm");
  std::optional<std::uint8_t> after;
  {
    DescriptorSwap input(0, in);
    system.flushAndWaitKey();
    after = system.readStandardInput();
  }
  off_t left = lseek(in, 0, SEEK_CUR);  // what a command started now would read from
  ::close(in);
  EXPECT_EQ(after, 'l');
  EXPECT_EQ(left, 2);
  EXPECT_EQ(keyWaits, 0);
}

TEST_F(HostSystemTest, WithoutComspecTheBuiltInInterpreterRunsTheLine) {
  HostSystem system = makeSystem();
  int out = openFile("out.txt");
  std::uint16_t copied, deleted;
  {
    DescriptorSwap output(1, out);
    copied = system.execute("\\COMMAND.COM", interpreterTail("Copy BUILD.ZK ZKFILES.BBS >NUL:"));
    deleted = system.execute("\\COMMAND.COM", interpreterTail("DEL BUILD.ZK"));
  }
  ::close(out);
  EXPECT_EQ(copied, 0);
  EXPECT_EQ(deleted, 0);
  std::vector<std::string> expected{"delete C:\\BBS\\BUILD.ZK"};
  EXPECT_EQ(files.changes, expected);  // the copy's source is missing: nothing copied
  EXPECT_EQ(contentsOf("out.txt"), "File not found\r\n");
}

TEST_F(HostSystemTest, AShellComspecGetsTheWholeLine) {
  HostSystem system = makeSystem({"COMSPEC=/bin/sh"});
  std::string target = directory + "/made.txt";
  EXPECT_EQ(system.execute("/bin/sh", interpreterTail("printf 'a  b' > " + target)), 0);
  EXPECT_EQ(contentsOf("made.txt"), "a  b");
}

TEST_F(HostSystemTest, AnyOtherComspecGetsSlashCAndTheWords) {
  HostSystem system = makeSystem();
  int out = openFile("out.txt");
  std::uint16_t result;
  {
    DescriptorSwap output(1, out);
    result = system.execute("/bin/echo", interpreterTail("COPY  MORVAL.TMP\tZKFILES.BBS >NUL:"));
  }
  ::close(out);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(contentsOf("out.txt"), "/C COPY MORVAL.TMP ZKFILES.BBS >NUL:\n");
}

TEST_F(HostSystemTest, AMissingInterpreterIsDosErrorTwo) {
  HostSystem system = makeSystem();
  EXPECT_EQ(system.execute(directory + "/COMMAND.COM", interpreterTail("DEL BUILD.ZK")),
            dos::kFileNotFound);
}

TEST_F(HostSystemTest, CtrlCDuringACommandIsTheCommandsAlone) {
  struct sigaction before {};
  sigaction(SIGINT, nullptr, &before);
  HostSystem system = makeSystem();
  // The command interrupts morval, then itself; only the command may end.
  EXPECT_EQ(system.execute("/bin/sh", interpreterTail("kill -INT $PPID; kill -INT $$; exit 3")), 0);
  struct sigaction after {};
  sigaction(SIGINT, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}

// The command starts with every signal at its default action, also those
// morval ignores for itself (Ctrl-C, a broken pipe, the file-size limit).
TEST_F(HostSystemTest, TheCommandStartsWithDefaultSignalActions) {
  struct sigaction ignore {
  }, saved[3];
  ignore.sa_handler = SIG_IGN;
  const int ignored[] = {SIGINT, SIGPIPE, SIGXFSZ};
  for (int i = 0; i < 3; ++i) sigaction(ignored[i], &ignore, &saved[i]);
  HostSystem system = makeSystem();
  std::string target = directory + "/ignored.txt";
  EXPECT_EQ(system.execute("/bin/sh", interpreterTail("grep SigIgn /proc/$$/status > " + target)),
            0);
  for (int i = 0; i < 3; ++i) sigaction(ignored[i], &saved[i], nullptr);
  std::string line = contentsOf("ignored.txt");
  ASSERT_EQ(line.rfind("SigIgn:", 0), 0u) << line;
  unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
  for (int signal : ignored) EXPECT_EQ(mask >> (signal - 1) & 1, 0u) << strsignal(signal);
}

// The interpreter's return code: a host program's exit status, and a copy
// it reports done that left the two files of different sizes is not done.
TEST_F(HostSystemTest, TheReturnCodeIsTheProgramsExitStatus) {
  HostSystem system = makeSystem();
  EXPECT_EQ(system.execute("/bin/sh", interpreterTail("exit 3")), 0);
  EXPECT_EQ(system.childReturnCode(), 3);
  EXPECT_EQ(system.execute("/bin/sh", interpreterTail("kill -TERM $$")), 0);
  EXPECT_EQ(system.childReturnCode(), 0xFF);
  EXPECT_EQ(system.execute("/bin/sh", interpreterTail("true")), 0);
  EXPECT_EQ(system.childReturnCode(), 0);

  std::ofstream(directory + "/from.txt") << "twelve bytes";
  std::ofstream(directory + "/to.txt") << "old";
  std::filesystem::path cwd = std::filesystem::current_path();
  std::filesystem::current_path(directory);  // the names as the program is given them
  EXPECT_EQ(system.execute("/bin/true", interpreterTail("COPY from.txt to.txt >NUL:")), 0);
  EXPECT_EQ(system.childReturnCode(), 1);
  std::ofstream(directory + "/to.txt") << "twelve bytes";
  EXPECT_EQ(system.execute("/bin/true", interpreterTail("COPY from.txt to.txt >NUL:")), 0);
  EXPECT_EQ(system.childReturnCode(), 0);
  std::filesystem::current_path(cwd);
}

}  // namespace
}  // namespace morval
