#include "services/console.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/pc_video.h"
#include "platform/platform.h"
#include "platform/screen_renderer.h"
#include "services/error_trap.h"
#include "services/runtime.h"
#include "support/raised_error.h"
#include "test_doubles/fake_files.h"
#include "test_doubles/fake_keyboard.h"
#include "test_doubles/fake_system.h"

namespace morval {
namespace {

class CountingScreen : public ScreenRenderer {
 public:
  int shows = 0;
  void show(const PcVideo&) override { ++shows; }
};

std::string repeat(char c, int n) { return std::string(static_cast<std::size_t>(n), c); }

class ConsoleTest : public ::testing::Test {
 protected:
  // A display as the user left it: row r (1-based) reads "user r" in
  // attribute 1Eh, the cursor on the given row and column (1-based).
  void start(Adapter adapter = Adapter::Vga, std::uint8_t mode = 3, int rows = 25,
             int cursorRow = 10, int cursorColumn = 1) {
    video = PcVideo(adapter, mode, rows);
    for (int row = 1; row <= video.rows(); ++row) poke(row, 1, "user " + std::to_string(row), 0x1E);
    video.setCursorWord(0, static_cast<std::uint16_t>((cursorRow - 1) << 8 | (cursorColumn - 1)));
    changesBeforeOpen = video.changes();
    openConsole();
  }

  void poke(int row, int column, const std::string& chars, std::uint8_t attribute) {
    for (std::size_t i = 0; i < chars.size(); ++i) {
      int offset = video.cellOffset(0, row - 1, column - 1 + static_cast<int>(i));
      video.memory()[offset] = static_cast<std::uint8_t>(chars[i]);
      video.memory()[offset + 1] = attribute;
    }
  }

  // A row of a page, 1-based, without its trailing blanks.
  std::string row(int r, int page = 0) const {
    std::string line = video.rowText(page, r - 1);
    return line.substr(0, line.find_last_not_of(' ') + 1);
  }
  // The characters from a column on, 1-based.
  std::string at(int r, int column, int count) const {
    return video.rowText(0, r - 1).substr(static_cast<std::size_t>(column - 1),
                                          static_cast<std::size_t>(count));
  }
  std::uint8_t attributeAt(int r, int column) const {
    return video.attributeAt(0, r - 1, column - 1);
  }
  void print(const std::string& bytes) { printLine(text(bytes)); }
  int cursorRow() const { return consoleState().cursorRow; }
  int cursorColumn() const { return consoleState().cursorColumn; }

  FakeFiles files;
  FakeSystem system;
  PcVideo video;
  FakeKeyboard keyboard;
  CountingScreen screen;
  std::uint64_t changesBeforeOpen = 0;
  Platform machine{files, system, video, keyboard, screen};
  Runtime runtime{machine};
};

TEST_F(ConsoleTest, StartedInMode3TheUsersScreenComesBackExactly) {
  start(Adapter::Vga, 3, 25, 10);
  std::vector<std::uint8_t> before(video.memory(), video.memory() + 4096);
  EXPECT_EQ(video.changes(), changesBeforeOpen) << "opening shows nothing";

  saveScreen();
  EXPECT_EQ(row(1), "user 1");
  EXPECT_EQ(row(1, 2), "user 1");
  EXPECT_EQ(video.attributeAt(2, 0, 0), 0x1E);
  print("hello");
  EXPECT_EQ(row(10), "hello10") << "the rest of the row stays";
  EXPECT_EQ(video.cursorShape(), PcVideo::kHiddenCursor);
  EXPECT_EQ(video.cursorWord(0), 10 << 8);

  restoreScreen();
  EXPECT_TRUE(std::equal(before.begin(), before.end(), video.memory()));
  EXPECT_EQ(cursorRow(), 11) << "the cursor stays where the output left it";
  print("after");
  EXPECT_EQ(at(11, 1, 5), "after");

  closeConsole();
  EXPECT_EQ(video.mode(), 3);
  EXPECT_EQ(row(1), "user 1") << "no mode set at the end";
  EXPECT_EQ(video.cursorShape(), 0x0607);
  EXPECT_EQ(video.cursorWord(0), 11 << 8);
  EXPECT_GT(screen.shows, 0);
}

TEST_F(ConsoleTest, ColourDisabledModesAreSwitchedAndPutBackAtTheEnd) {
  struct Case {
    std::uint8_t found;
    std::uint8_t used;
    int columns;
  };
  for (Case c : {Case{2, 3, 80}, Case{0, 1, 40}}) {
    SCOPED_TRACE(int(c.found));
    start(Adapter::Vga, c.found, 25, 10);
    setColors(14, 0);
    saveScreen();
    EXPECT_EQ(video.mode(), c.used);
    EXPECT_EQ(row(1), "") << "the mode set clears the screen";
    EXPECT_EQ(consoleState().attribute, 0x07);
    EXPECT_EQ(consoleState().columns, c.columns);
    print("x");
    EXPECT_EQ(row(1), "x");

    closeConsole();
    EXPECT_EQ(video.mode(), c.found);
    EXPECT_EQ(row(1), "");
    EXPECT_EQ(video.cursorWord(0), 0);
  }
}

TEST_F(ConsoleTest, CursorOnTheLastRowMakesRoomAtFirstUse) {
  start(Adapter::Vga, 3, 25, 25, 7);
  EXPECT_EQ(row(1), "user 1") << "nothing moves before the first use";
  EXPECT_EQ(cursorRow(), 24);

  saveScreen();
  EXPECT_EQ(row(1), "user 2");
  EXPECT_EQ(row(23), "user 24");
  EXPECT_EQ(row(24), "");
  EXPECT_EQ(row(25), "user 25");
  EXPECT_EQ(row(1, 2), "user 2") << "the saved copy is taken after the scroll";

  print("first");
  EXPECT_EQ(at(23, 7, 5), "first") << "the cursor keeps its column";
  EXPECT_EQ(row(25), "user 25");
}

TEST_F(ConsoleTest, LineEndOnTheWindowBottomScrollsAllButTheLastRow) {
  start(Adapter::Vga, 3, 25, 23);
  setColors(14, 0);
  print("L1");
  print("L2");
  print("L3");
  EXPECT_EQ(row(1), "user 3");
  EXPECT_EQ(row(21), "L1er 23");
  EXPECT_EQ(row(22), "L2er 24");
  EXPECT_EQ(row(23), "L3");
  EXPECT_EQ(row(24), "");
  EXPECT_EQ(attributeAt(24, 80), 0x0E) << "rows that come in take the current attribute";
  EXPECT_EQ(row(25), "user 25");
  EXPECT_EQ(attributeAt(25, 1), 0x1E);
  EXPECT_EQ(cursorRow(), 24);
  EXPECT_EQ(video.cursorWord(0), 23 << 8);
}

TEST_F(ConsoleTest, FullRowsWrapOnlyWhenTheNextCharacterComes) {
  start(Adapter::Vga, 3, 25, 5);
  print(repeat('a', 80));
  print("next");
  EXPECT_EQ(row(5), repeat('a', 80));
  EXPECT_EQ(at(6, 1, 5), "next ");

  print(repeat('b', 85));
  EXPECT_EQ(row(7), repeat('b', 80));
  EXPECT_EQ(at(8, 1, 6), "bbbbb8");
  EXPECT_EQ(cursorRow(), 9);

  print("");
  EXPECT_EQ(cursorRow(), 10) << "the empty text only ends the line";
  EXPECT_EQ(row(9), "user 9");

  // A text of exactly 40 columns on a 40-column screen.
  start(Adapter::Cga, 1, 25, 5);
  print(repeat('c', 40));
  print("d");
  EXPECT_EQ(row(5), repeat('c', 40));
  EXPECT_EQ(at(6, 1, 2), "ds");
}

TEST_F(ConsoleTest, TextTooLongForTheRestOfTheRowStartsOnAFreshRow) {
  start(Adapter::Vga, 3, 25, 5);
  saveScreen();
  struct Case {
    std::string line;
    bool freshRow;
  };
  for (const Case& c : {Case{repeat('f', 10), false}, Case{repeat('g', 11), true},
                        Case{"\x01" + repeat('h', 10), true}}) {
    // A command left the cursor at column 71 of row 8.
    consoleBeforeCommand();
    video.setCursorWord(0, 7 << 8 | 70);
    consoleAfterCommand();
    print(c.line);
    if (c.freshRow) {
      EXPECT_EQ(row(9), c.line);
    } else {
      EXPECT_EQ(at(8, 71, 10), c.line);
      EXPECT_EQ(row(9), "user 9");
    }
  }
}

TEST_F(ConsoleTest, ControlCharactersInALine) {
  struct Expect {
    int row;
    int column;
    std::string chars;
  };
  struct Case {
    const char* name;
    int startRow;
    std::string line;
    std::vector<Expect> expect;
    std::string beeps = "";
  };
  const std::string full = repeat('x', 79);
  // clang-format off
  // Octal escapes keep the letter after a control byte out of it.
  const std::vector<Case> cases = {
      {"tab", 5, "a\tb", {{5, 1, "a       b"}}},
      {"tab at a stop", 5, "12345678\tb", {{5, 9, "        b"}}},
      {"tab from column 1", 5, "\tb", {{5, 1, "        b"}}},
      {"tab past the row end", 5, repeat('t', 78) + "\tz", {{5, 79, "  "}, {6, 1, "z"}}},
      {"CR", 5, "ab\rcd", {{5, 1, "aber 5"}, {6, 1, "cder 6"}}},
      {"LF", 5, "ab\ncd", {{5, 1, "aber 5"}, {6, 1, "cder 6"}}},
      {"beep", 5, "a\ab", {{5, 1, "abe"}}, "\a"},
      {"left", 5, "ab\035c", {{5, 1, "ace"}}},
      {"left before column 1", 5, "\035c", {{4, 80, "c"}, {5, 1, "user 5"}}},
      {"left on the top row", 1, "\035c", {{1, 1, "cser 1"}}},
      {"right", 5, "a\034b", {{5, 1, "asb"}}},
      {"right past the last column", 5, full + "\034y", {{5, 80, " "}, {6, 1, "yser 6"}}},
      {"right on the bottom row", 24, full + "\034y", {{23, 79, "xy"}}},
      {"up", 5, "a\036b", {{4, 1, "ub"}}},
      {"up on the top row", 1, "\036b", {{1, 1, "bser"}}},
      {"down", 5, "a\037b", {{6, 1, "ub"}}},
      {"down on the bottom row", 24, "a\037b", {{23, 1, "ab"}, {25, 1, "user 25"}}},
      {"top of the window", 5, "ab\vc", {{1, 1, "cser 1"}, {5, 1, "ab"}}},
      {"clear the window", 5, "ab\fc",
       {{1, 1, "c     "}, {5, 1, "      "}, {24, 1, "      "}, {25, 1, "user 25"}}},
      {"other low bytes are glyphs", 5, std::string("\1\b\016\033\0", 5),
       {{5, 1, std::string("\1\b\016\033\0" "5", 6)}}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    system.directOutput.clear();
    start(Adapter::Vga, 3, 25, c.startRow);
    print(c.line);
    for (const Expect& e : c.expect)
      EXPECT_EQ(at(e.row, e.column, static_cast<int>(e.chars.size())), e.chars) << "row " << e.row;
    EXPECT_EQ(system.directOutput, c.beeps);
  }
}

TEST_F(ConsoleTest, ColoursGiveTheAttributeOfLaterText) {
  start();
  struct Case {
    int foreground;
    int background;
    std::uint8_t attribute;
  };
  for (Case c : {Case{7, 0, 0x07}, Case{10, 0, 0x0A}, Case{11, 0, 0x0B}, Case{12, 0, 0x0C},
                 Case{14, 0, 0x0E}, Case{15, 0, 0x0F}, Case{31, 0, 0x8F}, Case{16, 0, 0x80},
                 Case{7, 1, 0x17}, Case{23, 9, 0x97}, Case{0, 15, 0x70}}) {
    setColors(c.foreground, c.background);
    EXPECT_EQ(consoleState().attribute, c.attribute) << c.foreground << " on " << c.background;
  }
  for (auto [foreground, background] :
       {std::pair{32, 0}, std::pair{-1, 0}, std::pair{7, 16}, std::pair{7, -1}})
    EXPECT_EQ(errorOf([&] { setColors(foreground, background); }), 5);
  EXPECT_EQ(consoleState().attribute, 0x70) << "a refused call changes nothing";

  setColors(12, 0);
  print("red");
  EXPECT_EQ(attributeAt(10, 1), 0x0C);
  EXPECT_EQ(attributeAt(10, 4), 0x1E) << "the rest of the row is not recoloured";
}

TEST_F(ConsoleTest, BorderFollowsTheBackgroundOnlyOnMonochromeAndCgaMonitors) {
  start(Adapter::Cga);
  setColors(7, 9);
  EXPECT_EQ(video.border(), 0x10);
  setColors(7, 0);
  EXPECT_EQ(video.border(), 0x00);
  start(Adapter::Vga);
  setColors(7, 9);
  EXPECT_EQ(video.border(), 0x00);
}

TEST_F(ConsoleTest, PageCopiesStayWithinTheModesPages) {
  start(Adapter::Cga, 3);
  EXPECT_EQ(errorOf([] { copyPage(2, 2); }), 0);
  EXPECT_EQ(errorOf([] { copyPage(0, 4); }), 5);
  EXPECT_EQ(errorOf([] { copyPage(-1, 0); }), 5);
  EXPECT_EQ(errorOf([] { copyPage(0, 3); }), 0);
  EXPECT_EQ(row(1, 3), "user 1");

  start(Adapter::Vga, 3);
  EXPECT_EQ(errorOf([] { copyPage(0, 7); }), 0);
  EXPECT_EQ(errorOf([] { copyPage(7, 8); }), 5);
  EXPECT_EQ(errorOf([] { copyPage(0, 256); }), 5);

  for (auto [adapter, rows] : {std::pair{Adapter::Mda, 25}, std::pair{Adapter::Hercules, 25},
                               std::pair{Adapter::Ega64, 43}}) {
    start(adapter, adapter == Adapter::Ega64 ? 3 : 7, rows);
    EXPECT_EQ(errorOf(saveScreen), 5);
    EXPECT_EQ(errorOf(restoreScreen), 5);
  }

  // The last page of 80 x 50 ends with the segment.
  start(Adapter::Vga, 3, 50);
  setColors(14, 1);
  EXPECT_EQ(errorOf([] { copyPage(0, 3); }), 0);
  EXPECT_EQ(errorOf([] { copyPage(3, 0); }), 0);
  EXPECT_EQ(video.charAt(3, 49, 0), 'u');
  EXPECT_EQ(consoleState().attribute, 0x1E) << "a copy changes no colour";
  EXPECT_EQ(cursorRow(), 10);
}

TEST_F(ConsoleTest, ModesAndSizesFoundAtStart) {
  start(Adapter::Vga, 3, 50, 50);
  EXPECT_EQ(consoleState().rows, 50);
  EXPECT_EQ(consoleState().windowBottom, 49);
  EXPECT_EQ(consoleState().lastPage, 3);
  EXPECT_EQ(cursorRow(), 49);

  start(Adapter::Mda, 7);
  EXPECT_EQ(consoleState().lastPage, 0);
  EXPECT_TRUE(consoleState().colourEnabled);
  selectTextMode();
  EXPECT_EQ(row(1), "user 1") << "mode 7 is kept as it is";

  // A graphics mode, or a size the table does not allow, is replaced at
  // first use and put back at the end.
  struct Case {
    std::uint8_t found;
    int rows;
    std::uint8_t used;
  };
  for (Case c : {Case{0x13, 25, 1}, Case{0x12, 25, 3}, Case{3, 30, 3}}) {
    SCOPED_TRACE(int(c.found));
    start(Adapter::Vga, c.found, c.rows, 12);
    EXPECT_EQ(video.mode(), c.found) << "nothing is set before the first use";
    EXPECT_EQ(cursorRow(), 1);
    saveScreen();
    EXPECT_EQ(video.mode(), c.used);
    EXPECT_EQ(video.rows(), 25);
    EXPECT_EQ(row(1), "");
    print("p");
    EXPECT_EQ(row(1), "p");
    closeConsole();
    EXPECT_EQ(video.mode(), c.found);
  }
}

TEST_F(ConsoleTest, EquipmentByteIsPutBackExceptOnVga) {
  start(Adapter::Ega, 3, 25, 10);
  saveScreen();
  print("out");
  video.setEquipmentByte(0x30);
  closeConsole();
  EXPECT_EQ(video.equipmentByte(), 0x20);
  EXPECT_EQ(row(10), "") << "a changed equipment byte sets the mode again";
  EXPECT_EQ(video.cursorWord(0), 0);

  start(Adapter::Vga, 3, 25, 10);
  saveScreen();
  video.setEquipmentByte(0x30);
  closeConsole();
  EXPECT_EQ(video.equipmentByte(), 0x30);
  EXPECT_EQ(row(10), "user 10");
}

TEST_F(ConsoleTest, KeyTranslation) {
  struct Case {
    const char* name;
    bool enhanced;
    std::uint16_t word;
    std::string key;
  };
  using namespace std::string_literals;
  const Case cases[] = {
      {"F1", true, 0x3B00, "\0\x3B"s},
      {"Enter", true, 0x1C0D, "\r"},
      {"Esc", false, 0x011B, "\x1B"},
      {"Ctrl+C", true, 0x2E03, "\x03"},
      {"Ctrl+Break", true, 0x0000, ""},
      {"keypad 253", true, 0x00FD, ""},
      {"keypad 254", true, 0x00FE, "\xFE"},
      {"grey Up, enhanced", true, 0x48E0, "\0\x48"s},
      {"E0h, not enhanced", false, 0x48E0, "\xE0"},
      {"keypad 224, enhanced", true, 0x00E0, ""},
      {"keypad 240, enhanced", true, 0x00F0, ""},
      {"keypad 240, not enhanced", false, 0x00F0, "\xF0"},
      {"Alt+Q", false, 0x1000, "\0\x10"s},
      {"Alt+P", false, 0x1900, "\0\x19"s},
      {"Alt+A", false, 0x1E00, "\0\x1E"s},
      {"Alt+L", false, 0x2600, "\0\x26"s},
      {"Alt+Z", false, 0x2C00, "\0\x2C"s},
      {"Alt+M", false, 0x3200, "\0\x32"s},
      {"F10", true, 0x4400, "\0\x44"s},
      {"Shift+F1", true, 0x5400, "\0\x54"s},
      {"Shift+Tab", true, 0x0F00, "\0\x0F"s},
      {"Ctrl+2", true, 0x0300, "\0\x03"s},
      {"Del", true, 0x5300, "\0\x53"s},
      {"Alt+F10", true, 0x7100, "\0\x71"s},
      {"Alt+=", true, 0x8300, "\0\x83"s},
      {"Alt+F12", true, 0x8C00, "\0\x8C"s},
      {"Alt+Enter", true, 0x1C00, ""},
      {"grey minus", true, 0x4A00, ""},
      {"Ctrl+Up", true, 0x8D00, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    keyboard.enhancedFunctions = c.enhanced;
    start();
    keyboard.type(c.word);
    EXPECT_EQ(std::string(pollKey().bytes()), c.key);
    EXPECT_TRUE(keyboard.buffer.empty());
  }
}

TEST_F(ConsoleTest, PollNeverWaitsAndKeysTypedAheadComeInOrder) {
  start();
  int shows = screen.shows;
  EXPECT_TRUE(pollKey().empty());
  EXPECT_GT(screen.shows, shows) << "the screen is shown before an empty poll returns";

  keyboard.type(0x1E61);  // a
  keyboard.type(0x3B00);  // F1
  EXPECT_EQ(std::string(pollKey().bytes()), "a");
  EXPECT_EQ(std::string(pollKey().bytes()), std::string("\0\x3B", 2));
  EXPECT_TRUE(pollKey().empty());

  // A dropped key lets the key behind it through in the same poll.
  keyboard.type(0x0000);
  keyboard.type(0x00FD);
  keyboard.type(0x1C0D);
  EXPECT_EQ(std::string(pollKey().bytes()), "\r");
  EXPECT_FALSE(consoleState().pendingKey.has_value());
}

TEST_F(ConsoleTest, RedirectedOutputGetsTheBytesUntranslated) {
  system.redirectOutput();
  start(Adapter::Vga, 3, 25, 10);
  EXPECT_TRUE(consoleState().stdoutRedirected);
  saveScreen();
  setColors(12, 0);
  print("a\tb\x07\x1D");
  print(repeat('x', 200));
  print("");
  EXPECT_EQ(system.standardOutput, "a\tb\x07\x1D\r\n" + repeat('x', 200) + "\r\n\r\n");
  EXPECT_EQ(system.directOutput, "");
  EXPECT_EQ(row(10), "user 10");
  EXPECT_FALSE(video.cursorHidden());
  EXPECT_EQ(row(1, 2), "user 1") << "page copies still act on the display";
}

std::string keysRead;

void readKeysForever() {
  for (;;) keysRead += std::string(pollKey().bytes());
}

// A program that reads keys for ever gets the keys there are, then ends
// normally: the break setting back, no report.
void expectTheKeysThenANormalEnd(const FakeSystem& system, const std::string& keys) {
  keysRead.clear();
  addStartStep(openConsole);
  addRestoringStep(closeConsole);
  EXPECT_EQ(runProgram(readKeysForever), 0);
  EXPECT_EQ(keysRead, keys);
  EXPECT_EQ(system.breakSetting, 1) << "the ending puts the break setting back";
  EXPECT_EQ(system.directOutput, "") << "a normal end, no report";
}

TEST_F(ConsoleTest, EndOfRedirectedInputEndsTheProgram) {
  system.redirectInput(std::string("a\0b", 3));
  video = PcVideo();
  expectTheKeysThenANormalEnd(system, std::string("a\0b", 3));
}

// A terminal that went away ends the keys like the end of a redirected
// input: the keys it gave first are handed out, then the program ends
// normally instead of polling for ever.
TEST_F(ConsoleTest, AKeyboardThatEndedEndsTheProgramAfterItsLastKey) {
  video = PcVideo();
  keyboard.type(0x1E61);
  keyboard.type(0x3B00);
  keyboard.gone = true;
  expectTheKeysThenANormalEnd(system, std::string("a\0;", 3));
}

void failUntrapped() { raiseError(errors::kIllegalFunctionCall); }

TEST_F(ConsoleTest, RedirectionIsFoundFromTheDeviceWords) {
  struct Case {
    std::uint16_t info;
    bool redirected;
  };
  for (Case c : {Case{0x80D3, false}, Case{0x80D1, false}, Case{0x80D2, false}, Case{0x0000, true},
                 Case{0x0003, true}, Case{0x8084, true}, Case{0x80C0, true}}) {
    SCOPED_TRACE(c.info);
    system.stdinInfo = c.info;
    system.stdoutInfo = 0x80D3;
    start();
    EXPECT_EQ(consoleState().stdinRedirected, c.redirected);
    EXPECT_FALSE(consoleState().stdoutRedirected);
    system.stdinInfo = 0x80D3;
    system.stdoutInfo = c.info;
    start();
    EXPECT_EQ(consoleState().stdoutRedirected, c.redirected);
  }

  // The ending learns of it: the return prompt waits only on the console.
  for (bool redirected : {false, true}) {
    Runtime run(machine);
    system.keyWaits = 0;
    system.stdoutInfo = redirected ? 0x0000 : 0x80D3;
    addStartStep(openConsole);
    runProgram(failUntrapped);
    EXPECT_EQ(system.keyWaits, redirected ? 0 : 1);
  }
}

TEST_F(ConsoleTest, BreakSettingAndCursorAroundACommand) {
  system.breakSetting = 1;
  start(Adapter::Vga, 3, 25, 10);
  EXPECT_EQ(system.breakSetting, 0);
  EXPECT_EQ(consoleState().breakSetting, 1);
  saveScreen();
  print("before");

  consoleBeforeCommand();
  EXPECT_EQ(system.breakSetting, 1);
  EXPECT_EQ(video.cursorShape(), 0x0707);
  EXPECT_EQ(video.cursorWord(0), 10 << 8);
  // The command turns checking off and leaves its cursor on the last row.
  system.breakSetting = 0;
  video.setCursorWord(0, 24 << 8 | 5);
  for (char c : std::string("copied")) video.teletype(static_cast<std::uint8_t>(c));
  consoleAfterCommand();
  EXPECT_EQ(consoleState().breakSetting, 0);
  EXPECT_EQ(system.breakSettingsSet.back(), 0);
  EXPECT_TRUE(video.cursorHidden());
  EXPECT_EQ(cursorRow(), 24);
  EXPECT_EQ(cursorColumn(), 1);
  EXPECT_EQ(at(25, 6, 6), "copied") << "the last row is never scrolled";

  print("after");
  EXPECT_EQ(row(23), "after");
  closeConsole();
  EXPECT_EQ(system.breakSetting, 0) << "the setting read after the command is put back";
  EXPECT_FALSE(video.cursorHidden());

  start(Adapter::Mda, 7);
  selectTextMode();
  print("mono");
  consoleBeforeCommand();
  EXPECT_EQ(video.cursorShape(), 0x0C0C);
}

}  // namespace
}  // namespace morval
