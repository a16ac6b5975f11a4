// Whole runs on the console, not redirected: what the display shows at
// each key wait, in which colours, and what is left when the run ends.
#include "updater/program_flow.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "platform/bios_keyboard.h"
#include "services/runtime.h"
#include "support/memory_machine.h"
#include "support/sample_list.h"

namespace morval {
namespace {

// Keys typed before the run; each read takes a picture of page 0 first.
class WatchingKeyboard : public BiosKeyboard {
 public:
  explicit WatchingKeyboard(PcVideo& video) : video_(video) {}
  std::deque<std::uint16_t> keys;
  std::vector<std::vector<std::uint8_t>> pictures;

  bool enhanced() override { return true; }
  std::optional<std::uint16_t> peekKey() override {
    if (keys.empty()) return std::nullopt;
    return keys.front();
  }
  std::uint16_t readKey() override {
    pictures.emplace_back(video_.memory(), video_.memory() + video_.pageBytes());
    std::uint16_t key = keys.front();
    keys.pop_front();
    return key;
  }

 private:
  PcVideo& video_;
};

// The characters of a row (1-based) of a picture, without trailing blanks,
// and the attribute of its first character that is not a blank.
std::string rowOf(const std::vector<std::uint8_t>& page, int row) {
  std::string line;
  for (int column = 0; column < 80; ++column)
    line.push_back(
        static_cast<char>(page[static_cast<std::size_t>(((row - 1) * 80 + column) * 2)]));
  return line.substr(0, line.find_last_not_of(' ') + 1);
}
int colourOf(const std::vector<std::uint8_t>& page, int row) {
  for (int column = 0; column < 80; ++column) {
    std::size_t cell = static_cast<std::size_t>(((row - 1) * 80 + column) * 2);
    if (page[cell] != ' ') return page[cell + 1];
  }
  return -1;
}

class ProgramFlowTest : public ::testing::Test {
 protected:
  // The user's screen: row r reads "user r" in grey, the cursor on row 3.
  void userScreen(Adapter adapter, std::uint8_t mode) {
    machine.video = PcVideo(adapter, mode);
    for (int row = 1; row <= 25; ++row) {
      std::string text = "user " + std::to_string(row);
      for (std::size_t i = 0; i < text.size(); ++i)
        machine.video.memory()[machine.video.cellOffset(0, row - 1, static_cast<int>(i))] =
            static_cast<std::uint8_t>(text[i]);
    }
    machine.video.setCursorWord(0, 2 << 8);
    before.assign(machine.video.memory(), machine.video.memory() + 4096);
  }
  int run() {
    machine.system.stdinInfo = 0x80D3;  // both handles on the console
    machine.system.stdoutInfo = 0x80D3;
    Platform onScreen{machine.files, machine.system, machine.video, keyboard, machine.screen};
    Runtime runtime(onScreen);
    return runMorval(runtime);
  }

  MemoryMachine machine{"", ""};  // an empty MORVAL.CFG: the help screen
  WatchingKeyboard keyboard{machine.video};
  std::vector<std::uint8_t> before;
};

TEST_F(ProgramFlowTest, HelpScreenInItsColoursThenTheUsersScreenComesBack) {
  userScreen(Adapter::Vga, 3);
  keyboard.keys = {0x2E03, 0x1C0D};  // Ctrl+C and Enter, typed while the program works

  EXPECT_EQ(run(), 0);

  ASSERT_EQ(keyboard.pictures.size(), 2u) << "each key ends one wait";
  const std::vector<std::uint8_t>& first = keyboard.pictures[0];
  struct Row {
    int row;
    std::string text;
    int colour;
  };
  const Row firstWait[] = {
      {3, " ser 3", -1},  // a line writes only its own characters
      {4, "\xC9" + std::string(43, '\xCD') + "\xBB", 0x0B},
      {5, "\xBA       ZK MORVAL  Directory Totaler        \xBA", 0x0B},
      {9, "\xC8" + std::string(43, '\xCD') + "\xBC", 0x0B},
      {10, "user 10", 0x07},  // the empty line
      {11, " Working...", 0x0A},
      {13, "  Either The MORVAL.CFG File Could Not Be Found", 0x0C},
      {14, "     Or It Is Incorrect. Please Read The Docs.", 0x0C},
      {16, "   Press Any Key For A Brief Help Screen", 0x0A},
      {17, "user 17", 0x07},  // not yet reached
  };
  for (const Row& r : firstWait) {
    EXPECT_EQ(rowOf(first, r.row), r.text) << "row " << r.row;
    if (r.colour >= 0) {
      EXPECT_EQ(colourOf(first, r.row), r.colour) << "row " << r.row;
    }
  }
  // The help screen scrolled the window; the last row was never touched.
  const std::vector<std::uint8_t>& second = keyboard.pictures[1];
  EXPECT_EQ(rowOf(second, 23), "   Press Any Key To Return To System.");
  EXPECT_EQ(colourOf(second, 23), 0x0E);
  EXPECT_EQ(rowOf(second, 21), "           N     <- Add Update Date To Info Line");
  EXPECT_EQ(colourOf(second, 21), 0x0B);
  EXPECT_EQ(rowOf(second, 25), "user 25");

  // The user's screen again, moved up by the closing empty line's scroll.
  EXPECT_EQ(
      rowOf(std::vector<std::uint8_t>(machine.video.memory(), machine.video.memory() + 4096), 1),
      "user 2");
  EXPECT_EQ(machine.video.cursorWord(0), 23 << 8);
  EXPECT_FALSE(machine.video.cursorHidden());
  EXPECT_EQ(machine.system.directOutput, "") << "no report";
  EXPECT_EQ(machine.system.breakSetting, 1) << "the user's break setting is back";
}

TEST_F(ProgramFlowTest, OnAMonochromeCardThePageCopyFailsTwiceAndTheSecondIsFatal) {
  userScreen(Adapter::Mda, 7);
  keyboard.keys = {0x1E61, 0x1E61};

  EXPECT_EQ(run(), 0);

  ASSERT_EQ(keyboard.pictures.size(), 2u);
  EXPECT_EQ(rowOf(keyboard.pictures[0], 4), "  Either The MORVAL.CFG File Could Not Be Found")
      << "no banner: the copy failed before it";
  const std::string head =
      "\r\nIllegal function call in line No line number in module MORVAL   at address ";
  const std::string& report = machine.system.directOutput;
  ASSERT_EQ(report.substr(0, head.size()), head);
  EXPECT_EQ(report.substr(head.size() + 4, 1), ":");
  EXPECT_EQ(report.substr(head.size() + 9), "\r\n\r\nHit any key to return to system\r\n");
  EXPECT_EQ(machine.system.keyWaits, 1);
}

TEST_F(ProgramFlowTest, ARunThatSucceedsWaitsForNoKey) {
  userScreen(Adapter::Vga, 3);
  keyboard.keys = {0x1E61};
  machine.files.putFile("C:\\MORVAL.CFG", sample::config());
  machine.files.putFile("C:\\ZKFILES.BBS", sample::list());

  EXPECT_EQ(run(), 0);

  EXPECT_EQ(machine.list(), sample::updatedList());
  EXPECT_TRUE(keyboard.pictures.empty());
  EXPECT_EQ(keyboard.keys.size(), 1u) << "the key stays typed ahead";
  EXPECT_EQ(std::vector<std::uint8_t>(machine.video.memory(), machine.video.memory() + 160),
            std::vector<std::uint8_t>(before.begin(), before.begin() + 160));
  EXPECT_EQ(machine.video.cursorWord(0), 16 << 8) << "below the run's last line and the empty one";
}

}  // namespace
}  // namespace morval
