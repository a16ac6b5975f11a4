#include "platform/host_dos_system.h"

#include <gtest/gtest.h>

#include "platform/dos_codes.h"
#include "test_doubles/fake_files.h"

namespace morval {
namespace {

// A host whose standard handles, input, output and programs are scripted:
// the host-neutral rules over raw calls that do only what they are told.
class ScriptedHost : public HostDosSystem {
 public:
  ScriptedHost(DosFiles& files, ScreenOutput screenOutput, KeyWait keyWait)
      : HostDosSystem({dosTailOf(""), {}, {}, {}}, files, std::move(screenOutput),
                      std::move(keyWait)) {}

  bool console[2] = {false, false};
  bool characterDevice[2] = {false, false};
  std::string input;
  std::string written;
  std::vector<std::string> started;  // "program|command line"
  HostRun nextRun;

 private:
  bool isConsole(int handle) override { return console[handle]; }
  bool isCharacterDevice(int handle) override { return characterDevice[handle]; }
  void writeBytes(std::string_view bytes) override { written += bytes; }
  std::optional<std::uint8_t> readByte() override {
    if (input.empty()) return std::nullopt;
    auto byte = static_cast<std::uint8_t>(input.front());
    input.erase(0, 1);
    return byte;
  }
  DosDate localDate() override { return {}; }
  bool runsOnBuiltinInterpreter(const std::string& program) override {
    return program == kDosDefaultInterpreter;
  }
  HostRun runHostProgram(const std::string& program, const std::string& commandLine) override {
    started.push_back(program + "|" + commandLine);
    return nextRun;
  }
  void sleepFor(std::chrono::milliseconds) override {}
};

class HostDosSystemTest : public ::testing::Test {
 protected:
  FakeFiles files;
  std::string screen;
  int keyWaits = 0;
  ScriptedHost host{files, [this](std::string_view bytes) { screen += bytes; },
                    [this] { ++keyWaits; }};
};

TEST_F(HostDosSystemTest, DeviceWordsFollowWhatEachHandleIs) {
  struct Case {
    int handle;
    bool console;
    bool characterDevice;
    bool consoleTakesLines;
    std::uint16_t word;
  };
  const Case cases[] = {
      {1, false, false, false, dos::kDiskFileDeviceWord},  // a file or a pipe
      {0, false, true, false, dos::kNulDeviceWord},
      {1, true, true, false, dos::kConsoleDeviceWord},
      {1, true, true, true, dos::kNulDeviceWord},  // a terminal that cannot draw
      {0, true, true, true, dos::kConsoleDeviceWord},
      {1, false, false, true, dos::kDiskFileDeviceWord},
  };
  for (const Case& c : cases) {
    host.console[c.handle] = c.console;
    host.characterDevice[c.handle] = c.characterDevice;
    host.setStandardOutputForm(GlyphEncoding::cp437Bytes(), c.consoleTakesLines);
    EXPECT_EQ(host.standardDeviceInfo(c.handle), c.word)
        << "handle " << c.handle << " console " << c.console << " lines " << c.consoleTakesLines;
  }
}

// Each handle decides alone: output on the screen with the input
// redirected, and the other way round.
TEST_F(HostDosSystemTest, ScreenFollowsStandardOutputAndKeyWaitsFollowStandardInput) {
  host.setStandardOutputForm(GlyphEncoding::utf8());
  host.console[1] = true;
  host.input = "kl";
  host.directConsoleOutput('H');
  EXPECT_EQ(host.execute(std::string(kDosDefaultInterpreter), "\x0F/C DEL BUILD.ZK\r"), 0);
  host.flushAndWaitKey();
  EXPECT_EQ(screen, "HFile not found\r\n");
  EXPECT_EQ(host.written, "");
  EXPECT_EQ(host.input, "l");  // the wait took the next byte
  EXPECT_EQ(keyWaits, 0);

  host.console[1] = false;
  host.console[0] = true;
  host.directConsoleOutput(0x82);
  host.flushAndWaitKey();
  EXPECT_EQ(host.written, "\u00e9");  // in the encoding set for standard output
  EXPECT_EQ(host.input, "l");
  EXPECT_EQ(keyWaits, 1);
}

// A host without a session (nothing to draw on) writes and reads the
// standard handles even where they are consoles.
TEST_F(HostDosSystemTest, WithoutHooksAConsoleIsUsedAsStandardHandles) {
  ScriptedHost bare(files, nullptr, nullptr);
  bare.console[0] = bare.console[1] = true;
  bare.input = "x";
  bare.directConsoleOutput('H');
  bare.flushAndWaitKey();
  EXPECT_EQ(bare.written, "H");
  EXPECT_EQ(bare.input, "");
}

TEST_F(HostDosSystemTest, TheReturnCodeIsTheLastCommandsAlone) {
  host.nextRun = {0, 3};
  EXPECT_EQ(host.execute("C:\\BIN\\SHELL.EXE", "\x0C/C SORT A B\r"), 0);
  EXPECT_EQ(host.childReturnCode(), 3);

  host.nextRun = {dos::kFileNotFound, 0};
  EXPECT_EQ(host.execute("C:\\BIN\\SHELL.EXE", "\x09/C DEL X\r"), dos::kFileNotFound);
  EXPECT_EQ(host.childReturnCode(), 0);  // nothing ran

  EXPECT_EQ(host.execute(std::string(kDosDefaultInterpreter), "\x0C/C FORMAT C:\r"), 0);
  EXPECT_EQ(host.childReturnCode(), 1);  // the built-in interpreter refused it
  EXPECT_EQ(host.started,
            (std::vector<std::string>{"C:\\BIN\\SHELL.EXE|SORT A B", "C:\\BIN\\SHELL.EXE|DEL X"}));
}

}  // namespace
}  // namespace morval
