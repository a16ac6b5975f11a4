/*
 * Exercises the sequential file layer of seq_file.h against in-memory DOS files, devices and text
 * storage. Each test starts on a new simulated machine, and table-driven tests build another for
 * each case, so channels, storage use and call counts begin from zero. Files are planted or
 * written through the fake drive, the free functions run on numbered channels, and the results are
 * compared with the drive's contents, the raised error numbers and the count of DOS calls. Faults
 * can be planted in a chosen call, counted by kind from the machine's start. The later tables use
 * this to check which error is raised and what stays open afterwards.
 */
#include "services/seq_file.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "services/error_trap.h"
#include "support/fake_runtime.h"
#include "support/raised_error.h"

namespace morval {
namespace {

using namespace std::string_literals;
using Call = FaultyFiles::Call;

// A fresh machine for every run: in-memory files, drive C current with
// C:\WORK as its directory.
struct Machine : FakeRuntime {
  // A relative name such as IN.TXT therefore stands for C:\WORK\IN.TXT, the full path that the
  // contents and exists checks spell out.
  Machine() { files.setCurrentDirectory('C', "WORK"); }
};

// Goes through the channel table by openFileOn; each comparison adds 0 or 1. Channel 0 is left out
// because its table entry stays empty.
int openChannelCount() {
  int open = 0;
  for (int channel = 1; channel <= 255; ++channel) open += openFileOn(channel) != nullptr;
  return open;
}

class SeqFileTest : public ::testing::Test {
 protected:
  void SetUp() override { fresh(); }
  // The old machine is destroyed before the new one is built. Assigning make_unique directly would
  // keep both alive for a moment, while the functions under test find their runtime without being
  // handed one.
  void fresh() {
    machine.reset();
    machine = std::make_unique<Machine>();
  }
  // The reference belongs to the current machine and dangles after fresh(), so tests ask for it
  // again instead of keeping it.
  FakeFiles& files() { return machine->files; }
  FaultyFiles& faults() { return machine->faults; }

  // Writes the lines to a new file through channel 2 and gives its bytes.
  std::string written(const std::vector<std::string>& lines) {
    // The close must come before the contents are looked at: a short line such as "x" is just 3
    // bytes waiting in the buffer until then. Repeated calls on one machine work because opening
    // for output replaces the file of the call before.
    openOutput("OUT.TXT", 2);
    for (const std::string& line : lines) writeLine(2, text(line));
    close(2);
    return files().contents("C:\\WORK\\OUT.TXT");
  }

  std::unique_ptr<Machine> machine;
};

// --- Reading lines -----------------------------------------------------------

struct LineCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> lines;
};

// `lines` holds what readLine gives until the data ends: {} means the end is met at once, {""} is
// one empty line. A CR directly after an LF does not end the line, so "abc\n\rdef" is one line,
// but a NUL between them breaks the run and the CR counts again. Bytes with a NUL need the s
// suffix, as a plain literal would stop there. "ab\x1A" and "cd" are separate literals because c
// and d would be read as more hex digits.
const LineCase kLineCases[] = {
    {"CR LF endings", "abc\r\ndef\r\n", {"abc", "def"}},
    {"no ending on the last line", "abc\r\ndef", {"abc", "def"}},
    {"CR alone at the end", "abc\r\ndef\r", {"abc", "def"}},
    {"CR alone ends a line", "abc\rdef\r\n", {"abc", "def"}},
    {"CR CR LF is an empty line", "abc\r\r\ndef\r\n", {"abc", "", "def"}},
    {"lone LF stays in the line", "abc\ndef\r\n", {"abc\ndef"}},
    {"CR after LF stays in the line", "abc\n\rdef\r\n", {"abc\n\rdef"}},
    {"CR after a run of LFs stays", "a\n\n\rb\r\n", {"a\n\n\rb"}},
    {"LF after the line ending starts the next", "abc\r\n\ndef\r\n", {"abc", "\ndef"}},
    {"LF at the very end", "abc\n", {"abc\n"}},
    {"NUL dropped, high bytes kept", "a\0b\x80\xFF\r\n"s, {"ab\x80\xFF"}},
    {"NUL ends a run of LFs", "a\n\0\rb\r\n"s, {"a\n", "b"}},
    {"1Ah after the last line", "abc\r\n\x1A", {"abc"}},
    {"1Ah right after a CR", "abc\r\x1A\ndef\r\n", {"abc"}},
    {"1Ah inside a line",
     "ab\x1A"
     "cd\r\nef\r\n",
     {"ab"}},
    {"empty file", "", {}},
    {"a single CR LF", "\r\n", {""}},
    // Long lines, so that the special bytes fall anywhere in a wide scan.
    {"other control bytes stay in a long line",
     "tab\there\x01\x1F\x0B\x7F and some more text\x1B[0m\r\n",
     {"tab\there\x01\x1F\x0B\x7F and some more text\x1B[0m"}},
    {"lone LF and NUL deep in long lines",
     std::string(21, 'x') + "\n" + std::string(17, 'y') + "\r\n" + std::string(33, 'z') + '\0' +
         "w\r\n",
     {std::string(21, 'x') + "\n" + std::string(17, 'y'), std::string(33, 'z') + "w"}},
};

// Each case is also read from behind a first line that puts its bytes
// across the boundary of the first 512-byte block.
TEST_F(SeqFileTest, LinesEndAtCrAndTheDataEndsAt1Ah) {
  for (const LineCase& c : kLineCases) {
    // The start is the offset of the case's first byte. At 508, "abc\r\n" has its CR at byte 511
    // and its LF at 512, the first byte of the second block; at 509 the CR itself opens that
    // block; 512 begins exactly on the boundary.
    for (int start : {0, 500, 505, 508, 509, 510, 511, 512, 513}) {
      SCOPED_TRACE(std::string(c.name) + ", starting at byte " + std::to_string(start));
      fresh();
      std::vector<std::string> expected = c.lines;
      std::string prefix;
      if (start > 0) {
        // The CR LF counts toward the offset: for 500 the first line is 498 bytes. A start other
        // than 0 must therefore be at least 2.
        prefix = std::string(start - 2, 'p') + "\r\n";
        expected.insert(expected.begin(), std::string(start - 2, 'p'));
      }
      files().putFile("IN.TXT", prefix + c.bytes);
      openInput("IN.TXT", 1);
      for (const std::string& line : expected) {
        // Asking for the end may load a block but must not consume a byte, or the line read next
        // would differ.
        EXPECT_FALSE(atEnd(1));
        EXPECT_EQ(readLine(1).bytes(), line);
      }
      EXPECT_TRUE(atEnd(1));
      // The end stays the end when asked again, and the two failed reads after it both raise 62.
      EXPECT_TRUE(atEnd(1));
      EXPECT_EQ(errorOf([] { readLine(1); }), 62);
      EXPECT_EQ(errorOf([] { readItem(1); }), 62);
    }
  }
}

// A line is taken in place only where readLine would give its bytes from
// the block read last; any other is left, unread, for readLine.
TEST_F(SeqFileTest, ALineIsTakenInPlaceOnlyWhereItLiesWholeInTheBlock) {
  struct Case {
    const char* name;
    std::string bytes;  // after a first line that fills the block to byte 500
    bool taken;
    std::size_t longest = 255;
  };
  // The case's bytes start at 500, which leaves 12 bytes of the first block. Nine x's with CR LF
  // end at byte 510 and fit; eleven x's put the CR at 511 and the LF at 512, so the ending is
  // split by the boundary and the line must be refused. The limit is inclusive: 9 bytes pass a
  // `longest` of 9, 10 do not.
  const Case cases[] = {
      {"CrLfInTheBlock", "abc\r\nnext\r\n", true},
      {"EmptyLine", "\r\nnext\r\n", true},
      {"LongestLine", std::string(9, 'x') + "\r\n", true, 9},
      {"LongerThanAsked", std::string(10, 'x') + "\r\n", false, 9},
      {"CrAloneEndingTheLine", "abc\rnext\r\n", false},
      {"LfInTheLine", "ab\nc\r\n", false},
      {"NulInTheLine", "ab"s + '\0' + "c\r\n", false},
      {"EndMarkInTheLine", "ab\x1A\r\n", false},
      {"LfInTheNextBlock", std::string(9, 'x') + "\r", false},
      {"CrInTheNextBlock", std::string(11, 'x') + "\r\n", false},
      {"LastLineWithoutEnding", "abc", false},
  };
  std::string first(498, 'p');
  // Reads the whole file on a new machine and gives the lines after the first, with one attempt to
  // take the second line in place if asked. The shortcut setting is made before the open, so one
  // setting covers the whole read.
  auto linesAfterFirst = [&](const Case& c, bool shortcuts, bool inPlace) {
    fresh();
    machine->runtime.fileShortcuts = shortcuts;
    files().putFile("IN.TXT", first + "\r\n" + c.bytes);
    openInput("IN.TXT", 1);
    // This read loads the first block. Opening reads nothing, so without it there would be no
    // block to take a line from.
    EXPECT_EQ(readLine(1).bytes(), first);
    std::vector<std::string> lines;
    int reads = faults().calls(Call::Read);
    std::optional<std::string_view> taken;
    if (inPlace) taken = takeLineInBlock(1, c.longest);
    // Whether the line is taken or refused, the attempt must make no DOS read.
    EXPECT_EQ(faults().calls(Call::Read), reads);
    EXPECT_EQ(taken.has_value(), inPlace && c.taken && shortcuts);
    // The view is copied into a string here because the atEnd and readLine calls below end its
    // validity.
    if (taken) lines.emplace_back(*taken);
    while (!atEnd(1)) lines.emplace_back(readLine(1).bytes());
    return lines;
  };
  for (const Case& c : cases) {
    // The reference is the same file read by readLine alone with the shortcuts off. A refused line
    // that had been partly consumed, or a taken line that came again, would make the lists differ.
    std::vector<std::string> byReadLine = linesAfterFirst(c, false, false);
    for (bool shortcuts : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (shortcuts ? "" : ", byte by byte"));
      EXPECT_EQ(linesAfterFirst(c, shortcuts, true), byReadLine);
    }
  }
}

TEST_F(SeqFileTest, BlocksAreReadOnlyWhenUsedUp) {
  // With CR LF each line is 100 bytes, so the 13 lines fill blocks of 512, 512 and 276 bytes.
  std::string line(98, 'x');
  std::string bytes;
  for (int i = 0; i < 13; ++i) bytes += line + "\r\n";  // 1300 bytes: three blocks
  files().putFile("IN.TXT", bytes);
  openInput("IN.TXT", 1);
  EXPECT_EQ(faults().calls(Call::Read), 0);  // nothing is read at the open
  EXPECT_FALSE(atEnd(1));
  EXPECT_EQ(faults().calls(Call::Read), 1);
  for (int i = 0; i < 5; ++i) readLine(1);  // 500 bytes
  EXPECT_EQ(faults().calls(Call::Read), 1);
  // Five lines leave the position at 500. The sixth needs the 12 bytes left and 88 of the next
  // block.
  readLine(1);  // crosses into the second block
  EXPECT_EQ(faults().calls(Call::Read), 2);
  while (!atEnd(1)) readLine(1);
  // The short third block of 276 bytes is not taken as the end of the file; it takes one more read
  // that gives nothing.
  EXPECT_EQ(faults().calls(Call::Read), 4);  // the fourth read finds nothing
  EXPECT_TRUE(atEnd(1));
  // Once the end has been met it is remembered, so asking again makes no DOS call.
  EXPECT_EQ(faults().calls(Call::Read), 4);
}

// The raw look at a file's data: every byte up to the end mark, line
// bytes and NULs included, the block a line left half read too; then the
// end, as the line reading would meet it.
TEST_F(SeqFileTest, DataBlocksHoldTheBytesAsTheyStandUpToTheEndMark) {
  // These are 608 bytes, 600 plus 8, with a lone LF, a CR without LF and a NUL that line reading
  // would treat specially. They cross the first block's boundary, and the text after the 1Ah must
  // not appear.
  std::string data = std::string(600, 'd') + "a\nb\r\0c\r\n"s;
  files().putFile("IN.TXT", "first\r\n" + data + "\x1A" + "after the mark\n");
  openInput("IN.TXT", 1);
  // The line takes 7 bytes, so readData begins inside a block with 505 bytes still unread.
  EXPECT_EQ(readLine(1).bytes(), "first");
  // Rooms smaller and larger than the block the line reading used.
  std::string got;
  std::uint8_t room[700];
  // The room alternates between 100 and 700, the size of the array, since 800 - 100 = 700 and 800
  // - 700 = 100. A result of 0 ends the loop.
  for (std::uint16_t size = 100; std::size_t n = readData(1, room, size); size = 800 - size)
    got.append(reinterpret_cast<const char*>(room), n);
  EXPECT_EQ(readData(1, room, 700), 0u);
  EXPECT_EQ(got, data);
  // readData and line reading share one end of data, so the end met by the first holds for atEnd
  // and readLine too.
  EXPECT_TRUE(atEnd(1));
  EXPECT_EQ(errorOf([] { readLine(1); }), 62);
  openOutput("OUT.TXT", 2);
  // An output channel raises 62 as it does for readLine, while a closed one raises 52.
  EXPECT_EQ(errorOf([&] { readData(2, room, 1); }), 62);
  EXPECT_EQ(errorOf([&] { readData(3, room, 1); }), 52);
}

TEST_F(SeqFileTest, ACharacterDeviceIsReadByteByByteAnd1AhIsOrdinary) {
  files().device("CON").input = "x\x1Ay\r\nz";
  openInput("CON", 1);
  EXPECT_TRUE(openFileOn(1)->isDevice);
  // Opening a character device must switch it to raw mode, in which DOS hands over control bytes
  // such as 1Ah uninterpreted.
  EXPECT_EQ(files().deviceInfo(openFileOn(1)->handle).value & dos::kDeviceRaw, dos::kDeviceRaw);
  EXPECT_EQ(readLine(1).bytes(), "x\x1Ay");
  // The LF is fetched by the same readLine that met the CR, not left for the next one; hence 5
  // calls and not 4.
  EXPECT_EQ(faults().calls(Call::Read), 5);  // x 1Ah y CR LF, one byte each
  EXPECT_EQ(readLine(1).bytes(), "z");
  EXPECT_TRUE(atEnd(1));
}

TEST_F(SeqFileTest, ALineNeedsRoomForTwiceItsLengthWhileItIsRead) {
  files().putFile("IN.TXT", std::string(20000, 'a') + "\r\n" + std::string(30000, 'b') + "\r\n");
  openInput("IN.TXT", 1);
  {
    // The inner scope frees this line before the next read, so its 20000 bytes take no room from
    // the second line.
    text line = readLine(1);
    EXPECT_EQ(line.length(), 20000);
    EXPECT_EQ(textBytesInUse(), kFileBlockBytes + textCost(20000));
  }
  // For 30000 bytes the widest join is 59999 bytes, more than text storage can give. The partial
  // text is released again, and the channel stays open with its block still counted.
  EXPECT_EQ(errorOf([] { readLine(1); }), 14);
  EXPECT_EQ(textBytesInUse(), kFileBlockBytes);
}

// A line or item is read in pieces as large as the block allows, but needs
// the room that reading it byte by byte asks for: for n bytes, the widest
// of its joins with one more byte (2n - 1 bytes), inside one block or
// across blocks.
TEST_F(SeqFileTest, LinesAndItemsNeedTheRoomOfTheirWidestJoin) {
  struct Case {
    const char* name;
    bool item;
    int length;
    int room;  // free text storage when it is read
    int error;
  };
  // The widest join is 2n - 1 bytes: 201 for a line of 101, 1399 for 700, 9 for an item of 5. Each
  // size is tried with exactly that room and with two bytes less, which must raise 14 although the
  // finished text alone would fit.
  const Case cases[] = {
      {"line, room for the widest join", false, 101, textCost(201), 0},
      {"line, room for its first byte and the rest", false, 101, textCost(201) - 2, 14},
      {"line across blocks, room for the widest join", false, 700, textCost(1399), 0},
      {"line across blocks, room for less", false, 700, textCost(1399) - 2, 14},
      {"item, room for the widest join", true, 5, textCost(9), 0},
      {"item, room for the item only", true, 5, textCost(9) - 2, 14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    files().putFile("IN.TXT", std::string(c.length, '7') + "\r\n");
    openInput("IN.TXT", 1);
    // Taken after the open, so the file's own block is already counted as used and `room` is what
    // the read really finds free.
    int fillerCost = textPoolSize() - textBytesInUse() - c.room;
    text filler(std::string(30000, 'f'));
    // The 2 stands for what a text costs beyond its bytes at this length. If that cost changes,
    // the assertion below stops the test before a wrong amount of room can give a misleading
    // result.
    text moreFiller(std::string(fillerCost - textCost(30000) - 2, 'f'));
    ASSERT_EQ(textPoolSize() - textBytesInUse(), c.room);
    EXPECT_EQ(errorOf([&] { c.item ? readItem(1) : readLine(1); }), c.error);
  }
}

// --- Reading numeric items ---------------------------------------------------

// Each step reads an item (I) or a line (L); "#62" expects that error.
struct ItemCase {
  const char* name;
  std::string bytes;
  // One letter for each step, and `results` needs one entry for each letter, as both are indexed
  // together.
  std::string steps;
  std::vector<std::string> results;
  bool endAfter;
};

// An item skips blanks in front of it and consumes the separator behind it: in "8 lines" the blank
// goes with the 8, so a line read next gives "lines". Blanks followed by a comma count as one
// separator, so "12 ,5" has no empty item between. Blanks on the following line are left alone,
// which is why the same "   " raises 62 as an item but comes back whole as a line.
const ItemCase kItemCases[] = {
    {"items on lines, one empty", "123\r\n\r\n45\r\n", "III", {"123", "", "45"}, true},
    {"blanks and line ending consumed", "  123  \r\n45", "II", {"123", "45"}, true},
    {"blank between items", "12 34\r\n", "II", {"12", "34"}, true},
    {"comma between items", "12,34\r\n", "II", {"12", "34"}, true},
    {"the rest of the line stays", "8 lines\r\nnext\r\n", "IL", {"8", "lines"}, false},
    {"leading comma gives an empty item", ",5\r\n", "II", {"", "5"}, true},
    {"blank then comma", "12 ,5\r\n", "II", {"12", "5"}, true},
    {"tab is part of the item", "\t7\r\n", "I", {"\t7"}, true},
    {"quotes are part of the item", "\"7\"\r\n", "I", {"\"7\""}, true},
    {"only blanks left", "1\r\n   ", "II", {"1", "#62"}, true},
    {"only blanks left, read as a line", "1\r\n   ", "IL", {"1", "   "}, true},
    {"LF kept, CR after it skipped", "1\n\r2\r\n", "I", {"1\n2"}, true},
    {"LF then blank", "1\n2 3", "II", {"1\n2", "3"}, true},
    {"NUL dropped", "4\0 2\r\n"s, "II", {"4", "2"}, true},
    {"1Ah ends the data", "5 \x1A 6", "I", {"5"}, true},
    {"CR alone ends an item", "5\r6\r\n", "II", {"5", "6"}, true},
};

TEST_F(SeqFileTest, NumericItemsEndAtBlanksCommasAndLineEndings) {
  for (const ItemCase& c : kItemCases) {
    SCOPED_TRACE(c.name);
    fresh();
    files().putFile("IN.TXT", c.bytes);
    openInput("IN.TXT", 1);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      std::string result;
      int error = errorOf([&] {
        text read = c.steps[i] == 'I' ? readItem(1) : readLine(1);
        // The bytes are copied out because `read` is gone when the lambda returns.
        result = std::string(read.bytes());
      });
      EXPECT_EQ(error == 0 ? result : "#" + std::to_string(error), c.results[i]) << "step " << i;
    }
    EXPECT_EQ(atEnd(1), c.endAfter);
  }
}

TEST_F(SeqFileTest, ReadNumberTakesOneItem) {
  files().putFile("IN.TXT", "12 34\r\nrest\r\n");
  openInput("IN.TXT", 1);
  // The value is ignored; the test fixes how far the channel moves. "12" and its blank are taken,
  // "34" is next, and its CR LF goes with it, so the line read after that is "rest".
  readNumber(1, NumberKind::Int16);
  EXPECT_EQ(readItem(1).bytes(), "34");
  EXPECT_EQ(readLine(1).bytes(), "rest");
}

// --- Writing -----------------------------------------------------------------

TEST_F(SeqFileTest, LinesAreWrittenAsTheyAreWithCrLf) {
  EXPECT_EQ(written({""}), "\r\n");
  EXPECT_EQ(written({std::string(300, 'a')}), std::string(300, 'a') + "\r\n");
  // Control bytes in a line are written untranslated, even a 1Ah that would end the data if the
  // file were read back.
  EXPECT_EQ(written({"a\0b\x1A\r\nc"s, "d"}), "a\0b\x1A\r\nc\r\nd\r\n"s);
  // Together the two lines make 1205 bytes, so the first is spread over three buffer fills.
  std::string long1200(1200, 'L');
  EXPECT_EQ(written({long1200, "e"}), long1200 + "\r\ne\r\n");
}

TEST_F(SeqFileTest, OutputReplacesAnExistingFileAtTheFirstWriteOut) {
  // The old file is far longer than the 3 new bytes; overwriting without the cut would leave 9997
  // old bytes behind them.
  files().putFile("OUT.TXT", std::string(10000, 'o'));
  EXPECT_EQ(written({"x"}), "x\r\n");

  fresh();
  files().putFile("OUT.TXT", std::string(10000, 'o'));
  // With no bytes written, the pending cut to zero is carried out by the close.
  EXPECT_EQ(written({}), "");  // open and close alone leave it empty
  EXPECT_TRUE(files().exists("C:\\WORK\\OUT.TXT"));

  fresh();
  EXPECT_EQ(written({}), "");  // a missing file is created
  EXPECT_TRUE(files().exists("C:\\WORK\\OUT.TXT"));
}

TEST_F(SeqFileTest, OutputIsWrittenWhenABlockIsFullAndAnotherByteArrives) {
  files().putFile("OUT.TXT", "old");
  openOutput("OUT.TXT", 2);
  writeLine(2, text(std::string(510, 'a')));  // exactly 512 bytes waiting
  // A full buffer waits for the next byte, and the open has not touched the old contents yet.
  EXPECT_EQ(faults().calls(Call::Write), 0);
  EXPECT_EQ(files().contents("OUT.TXT"), "old");
  writeLine(2, text("b"));
  // DOS cuts a file by a write of zero bytes at the current position, so the cut is a write call
  // of its own. Faults planted in write 2 of a disk file therefore hit its first data.
  EXPECT_EQ(faults().calls(Call::Write), 2);  // the cut, then the block
  EXPECT_EQ(files().contents("OUT.TXT"), std::string(510, 'a') + "\r\n");
  close(2);
  EXPECT_EQ(faults().calls(Call::Write), 3);
  EXPECT_EQ(files().contents("OUT.TXT"), std::string(510, 'a') + "\r\nb\r\n");
}

TEST_F(SeqFileTest, ACharacterDeviceGetsEveryByteBut1Ah) {
  openOutput("CON", 2);
  writeLine(2, text("a\x1A"
                    "b"));
  close(2);
  EXPECT_EQ(files().device("CON").output, "ab\r\n");
  // One call each for a, b, CR and LF: the 1Ah is dropped before any call, and a device gets no
  // cut.
  EXPECT_EQ(faults().calls(Call::Write), 4);
}

// --- Channels and their storage ----------------------------------------------

TEST_F(SeqFileTest, OpenFilesHoldTheirBlockInTextStorage) {
  files().putFile("IN.TXT", "a\r\n");
  openInput("IN.TXT", 1);
  openOutput("OUT.TXT", 2);
  EXPECT_EQ(textBytesInUse(), 2 * kFileBlockBytes);
  close(1);
  close(1);  // not open: nothing happens
  // Closing channel 0 is ignored as well, although opening on it raises 52.
  close(0);
  EXPECT_EQ(textBytesInUse(), kFileBlockBytes);
  writeLine(2, text("kept"));
  closeAll();
  EXPECT_EQ(textBytesInUse(), 0);
  EXPECT_EQ(files().openHandles(), 0);
  EXPECT_EQ(files().contents("OUT.TXT"), "kept\r\n");
}

TEST_F(SeqFileTest, FilesStayOpenAfterAnErrorAndAreClosedAtTheEnd) {
  openOutput("OUT.TXT", 2);
  writeLine(2, text("first"));
  // The error leaves the waiting "first" line in the buffer, and the channel goes on taking lines.
  EXPECT_EQ(errorOf([] { readLine(2); }), 62);
  writeLine(2, text("second"));
  addClosingStep(closeAll);
  // endProgram runs the closing steps and then leaves by throwing ProgramExit, so the file is
  // complete once the exception is caught.
  EXPECT_THROW(endProgram(), ProgramExit);
  EXPECT_EQ(files().contents("OUT.TXT"), "first\r\nsecond\r\n");
  EXPECT_EQ(openFileOn(2), nullptr);
}

// --- Every error of the file layer --------------------------------------------

struct ErrorCase {
  const char* name;
  std::function<void(Machine&)> run;
  int error;
  // Failed opens and failed closes leave nothing open. After a failed read the channel stays,
  // while a failed write depends on its cause: a refused write keeps the channel, a full disk
  // closes it.
  int channelsLeftOpen = 0;
};

// The two flags change the error raised for the same code: 0x02 gives 71 for a disk drive but 24
// with both flags set.
CriticalError critical(std::uint8_t code, bool nonDisk = false, bool charDevice = false) {
  return {code, nonDisk, charDevice};
}

// Calls are counted by kind from 1. Opening a file that does not exist for output makes an open, a
// create, a close and a second open, so Open 2 is the reopening and Close 1 lies inside
// openOutput.
void plantFault(Machine& m, Call kind, int number, DosStatus status) {
  m.faults.failCall(kind, number, status);
}

const ErrorCase kErrorCases[] = {
    {"out of memory",
     [](Machine& m) {
       m.files.putFile("IN.TXT", "a");
       // The two texts leave less than the 560 bytes a file's block takes. They are released as
       // the error unwinds, so the storage count afterwards is zero.
       text a(std::string(30000, 'a')), b(std::string(29200, 'b'));
       openInput("IN.TXT", 1);
     },
     7},
    {"empty name", [](Machine&) { openInput("", 1); }, 52},
    {"channel 0",
     [](Machine& m) {
       // The file exists, so 52 can come only from the channel. The channel is also checked before
       // the name: "LPT1:" gives 52 on channel 0 but 68 on channel 1.
       m.files.putFile("IN.TXT", "");
       openInput("IN.TXT", 0);
     },
     52},
    {"channel 256", [](Machine&) { openOutput("OUT.TXT", 256); }, 52},
    {"device name on channel 0", [](Machine&) { openInput("LPT1:", 0); }, 52},
    {"end test on a closed channel", [](Machine&) { atEnd(3); }, 52},
    {"line from a closed channel", [](Machine&) { readLine(3); }, 52},
    {"number from channel 0", [](Machine&) { readNumber(0, NumberKind::Single); }, 52},
    {"line to a closed channel", [](Machine&) { writeLine(256, "x"); }, 52},
    {"missing input file", [](Machine&) { openInput("NONE.TXT", 1); }, 53},
    {"no free handle for input",
     [](Machine& m) {
       m.files.putFile("IN.TXT", "");
       // Running out of handles looks like an absent file for input, 53, but raises 67 for output.
       m.files.maxHandles = 0;
       openInput("IN.TXT", 1);
     },
     53},
    {"created file not found",
     [](Machine& m) {
       plantFault(m, Call::Open, 2, DosStatus::fail(dos::kFileNotFound));
       openOutput("OUT.TXT", 2);
     },
     53},
    {"creation finds no file",
     [](Machine& m) {
       plantFault(m, Call::Create, 1, DosStatus::fail(dos::kFileNotFound));
       openOutput("OUT.TXT", 2);
     },
     53},
    {"line to an input channel",
     [](Machine& m) {
       m.files.putFile("IN.TXT", "");
       openInput("IN.TXT", 1);
       writeLine(1, "x");
     },
     54, 1},
    {"end test on an output channel",
     [](Machine&) {
       openOutput("OUT.TXT", 2);
       // The end test on an output channel raises 54, while reading from one raises 62.
       atEnd(2);
     },
     54, 1},
    {"channel already open",
     [](Machine&) {
       openOutput("OUT.TXT", 2);
       openInput("OUT.TXT", 2);
     },
     55, 1},
    {"same file in other letters and path",
     [](Machine& m) {
       m.files.putFile("IN.TXT", "");
       openInput("in.txt", 1);
       // Both names complete to C:\WORK\IN.TXT; the comparison ignores letter case.
       openOutput("c:\\Work\\IN.txt", 2);
     },
     55, 1},
    {"device raw mode refused",
     [](Machine& m) {
       // The device is already open when raw mode is refused, so its handle must be given back.
       plantFault(m, Call::SetDeviceInfo, 1, DosStatus::fail(dos::kAccessDenied));
       openInput("CON", 1);
     },
     57},
    {"device read fails",
     [](Machine& m) {
       plantFault(m, Call::Read, 1, DosStatus::fail(dos::kAccessDenied));
       openInput("CON", 1);
       readLine(1);
     },
     57, 1},
    {"device write fails",
     [](Machine& m) {
       plantFault(m, Call::Write, 1, DosStatus::fail(dos::kAccessDenied));
       openOutput("PRN", 2);
       writeLine(2, "ab");
     },
     57, 1},
    {"device short write",
     [](Machine& m) {
       // Unlike the refused device write before it, this failure also closes the channel.
       m.files.device("PRN").stalled = true;
       openOutput("PRN", 2);
       writeLine(2, "ab");
     },
     57},
    {"device close fails",
     [](Machine& m) {
       plantFault(m, Call::Close, 1, DosStatus::fail(dos::kInvalidHandle));
       openOutput("PRN", 2);
       close(2);
     },
     57},
    {"disk full while writing",
     [](Machine& m) {
       m.files.setFreeSpace('C', 100);
       openOutput("OUT.TXT", 2);
       // 602 bytes overfill the 512-byte buffer, so the write-out and its error come inside
       // writeLine, not at a close.
       writeLine(2, text(std::string(600, 'a')));
     },
     61},
    {"disk full at the close",
     [](Machine& m) {
       m.files.setFreeSpace('C', 2);
       openOutput("OUT.TXT", 2);
       // The 5 bytes merely wait in the buffer, so this call succeeds and the close is what finds
       // the disk full.
       writeLine(2, "abc");
       close(2);
     },
     61},
    {"line past the end",
     [](Machine& m) {
       m.files.putFile("IN.TXT", "a\r\n");
       openInput("IN.TXT", 1);
       readLine(1);
       readLine(1);
     },
     62, 1},
    {"line from an output channel",
     [](Machine&) {
       openOutput("OUT.TXT", 2);
       readLine(2);
     },
     62, 1},
    {"number from an output channel",
     [](Machine&) {
       openOutput("OUT.TXT", 2);
       readNumber(2, NumberKind::Double);
     },
     62, 1},
    {"wildcard star", [](Machine&) { openInput("*.TXT", 1); }, 64},
    {"wildcard question mark", [](Machine&) { openOutput("A?.TXT", 2); }, 64},
    {"forbidden character", [](Machine&) { openInput("A+B", 1); }, 64},
    {"no free handle for output",
     [](Machine& m) {
       m.files.putFile("OUT.TXT", "");
       m.files.maxHandles = 0;
       openOutput("OUT.TXT", 2);
     },
     67},
    {"directory full",
     [](Machine& m) {
       plantFault(m, Call::Create, 1, DosStatus::fail(dos::kAccessDenied));
       // A refused creation is told apart by DOS's extended error code: a full directory gives 67,
       // no further reason gives 75.
       m.faults.extendedErrorCode = dos::kDirectoryFull;
       openOutput("OUT.TXT", 2);
     },
     67},
    {"creation refused before DOS 3",
     [](Machine& m) {
       // The high byte is the major version, here 2. The extended error call came with DOS 3, so
       // the reason stays unknown and a refused creation raises 67.
       m.system.dosVersion = 0x020A;
       plantFault(m, Call::Create, 1, DosStatus::fail(dos::kAccessDenied));
       openOutput("OUT.TXT", 2);
     },
     67},
    {"creation refused otherwise",
     [](Machine& m) {
       plantFault(m, Call::Create, 1, DosStatus::fail(dos::kNoFreeHandle));
       openOutput("OUT.TXT", 2);
     },
     67},
    {"reopen after creation refused",
     [](Machine& m) {
       plantFault(m, Call::Open, 2, DosStatus::fail(dos::kNoFreeHandle));
       openOutput("OUT.TXT", 2);
     },
     67},
    {"device name", [](Machine&) { openInput("lpt1:", 1); }, 68},
    {"device name with more", [](Machine&) { openOutput("Pipe:x", 2); }, 68},
    {"relative name on a drive without a directory", [](Machine&) { openInput("Q:A.TXT", 1); }, 68},
    {"sharing violation at the open",
     [](Machine& m) {
       m.files.putFile("IN.TXT", "");
       plantFault(m, Call::Open, 1, DosStatus::fail(dos::kAccessDenied));
       // The plain status is only "access denied"; the extended code turns what would be 75 into
       // 70.
       m.faults.extendedErrorCode = dos::kSharingViolation;
       openInput("IN.TXT", 1);
     },
     70},
    {"lock violation while reading",
     [](Machine& m) {
       m.files.putFile("IN.TXT", "abc");
       plantFault(m, Call::Read, 1, DosStatus::fail(dos::kAccessDenied));
       m.faults.extendedErrorCode = dos::kLockViolation;
       openInput("IN.TXT", 1);
       // Opening reads nothing, so the planted read fault first shows at the end test.
       atEnd(1);
     },
     70, 1},
    {"read-only file for output",
     [](Machine& m) {
       m.files.putFile("OUT.TXT", "", true);
       openOutput("OUT.TXT", 2);
     },
     75},
    {"access refused before DOS 3",
     [](Machine& m) {
       m.system.dosVersion = 0x020A;
       m.files.putFile("IN.TXT", "");
       plantFault(m, Call::Open, 1, DosStatus::fail(dos::kAccessDenied));
       m.faults.extendedErrorCode = dos::kSharingViolation;  // not asked for
       openInput("IN.TXT", 1);
     },
     75},
    {"creation refused with another reason",
     [](Machine& m) {
       plantFault(m, Call::Create, 1, DosStatus::fail(dos::kAccessDenied));
       openOutput("OUT.TXT", 2);
     },
     75},
    {"read fails",
     [](Machine& m) {
       m.files.putFile("IN.TXT", "abc");
       plantFault(m, Call::Read, 1, DosStatus::fail(dos::kInvalidHandle));
       openInput("IN.TXT", 1);
       readLine(1);
     },
     75, 1},
    {"write refused keeps the channel",
     [](Machine& m) {
       // Write 1 is the cut to zero and write 2 the first full block.
       plantFault(m, Call::Write, 2, DosStatus::fail(dos::kAccessDenied));
       openOutput("OUT.TXT", 2);
       writeLine(2, text(std::string(600, 'a')));
     },
     75, 1},
    {"close fails",
     [](Machine& m) {
       m.files.putFile("IN.TXT", "abc");
       plantFault(m, Call::Close, 1, DosStatus::fail(dos::kInvalidHandle));
       openInput("IN.TXT", 1);
       // The channel, its handle and its storage are given up even though the close reports a
       // failure.
       close(1);
     },
     75},
    {"write fails at the close",
     [](Machine& m) {
       plantFault(m, Call::Write, 2, DosStatus::fail(dos::kInvalidHandle));
       openOutput("OUT.TXT", 2);
       writeLine(2, "abc");
       close(2);
     },
     75},
    {"close after creation fails",
     [](Machine& m) {
       plantFault(m, Call::Close, 1, DosStatus::fail(dos::kInvalidHandle));
       openOutput("OUT.TXT", 2);
     },
     75},
    {"missing directory for input", [](Machine&) { openInput("\\NODIR\\A.TXT", 1); }, 76},
    {"missing directory for output", [](Machine&) { openOutput("NODIR\\A.TXT", 2); }, 76},
    {"write-protected disk",
     [](Machine& m) {
       m.files.writeProtect('C');
       openOutput("OUT.TXT", 2);
     },
     70},
    {"critical sharing violation",
     [](Machine& m) {
       m.files.putFile("IN.TXT", "abc");
       plantFault(m, Call::Read, 1, DosStatus::criticalError(critical(0x0C)));
       // Here the extended code decides: critical code 0x0C alone gives 57, as in the close cases
       // further down.
       m.faults.extendedErrorCode = dos::kSharingViolation;
       openInput("IN.TXT", 1);
       readLine(1);
     },
     70, 1},
    {"unit not recognised",
     [](Machine& m) {
       // IN.TXT was not planted, so 68 shows that the critical error is reported rather than a
       // file not found.
       plantFault(m, Call::Open, 1, DosStatus::criticalError(critical(0x01)));
       openInput("IN.TXT", 1);
     },
     68},
    {"printer out of paper",
     [](Machine& m) {
       plantFault(m, Call::Write, 1, DosStatus::criticalError(critical(0x09, true, true)));
       openOutput("PRN", 2);
       writeLine(2, "ab");
     },
     27, 1},
    {"write fault at the close",
     [](Machine& m) {
       plantFault(m, Call::Write, 2, DosStatus::criticalError(critical(0x0A)));
       openOutput("OUT.TXT", 2);
       writeLine(2, "abc");
       close(2);
     },
     25},
    {"drive not ready",
     [](Machine& m) {
       m.files.putFile("IN.TXT", "abc");
       plantFault(m, Call::Read, 1, DosStatus::criticalError(critical(0x02)));
       openInput("IN.TXT", 1);
       readLine(1);
     },
     71, 1},
    {"drive not ready in the directory query",
     [](Machine& m) {
       // The current directory is asked for because a relative name has to be completed to a full
       // path before the open.
       plantFault(m, Call::CurrentDirectory, 1, DosStatus::criticalError(critical(0x02)));
       openInput("IN.TXT", 1);
     },
     71},
    {"unknown media",
     [](Machine& m) {
       plantFault(m, Call::Create, 1, DosStatus::criticalError(critical(0x07)));
       openOutput("OUT.TXT", 2);
     },
     72},
    {"device not ready",
     [](Machine& m) {
       plantFault(m, Call::Read, 1, DosStatus::criticalError(critical(0x02, true, true)));
       openInput("CON", 1);
       readLine(1);
     },
     24, 1},
    {"general failure at the close",
     [](Machine& m) {
       m.files.putFile("IN.TXT", "abc");
       plantFault(m, Call::Close, 1, DosStatus::criticalError(critical(0x0C)));
       openInput("IN.TXT", 1);
       close(1);
     },
     57},
    {"general failure at the close inside the open",
     [](Machine& m) {
       plantFault(m, Call::Close, 1, DosStatus::criticalError(critical(0x0C)));
       openOutput("OUT.TXT", 2);
     },
     57},
};

// After every error, the channels still open are exactly the handles the
// system holds, and text storage holds exactly their blocks.
TEST_F(SeqFileTest, EveryFailureRaisesItsNumberAndLeaksNothing) {
  for (const ErrorCase& c : kErrorCases) {
    SCOPED_TRACE(c.name);
    // Channels the previous case left open go with its machine and do not enter these counts.
    fresh();
    EXPECT_EQ(errorOf([&] { c.run(*machine); }), c.error);
    EXPECT_EQ(openChannelCount(), c.channelsLeftOpen);
    EXPECT_EQ(files().openHandles(), c.channelsLeftOpen);
    EXPECT_EQ(textBytesInUse(), c.channelsLeftOpen * kFileBlockBytes);
  }
}

TEST_F(SeqFileTest, AWriteProtectedDiskIsResetBeforeTheErrorIsRaised) {
  files().writeProtect('C');
  EXPECT_EQ(errorOf([] { openOutput("OUT.TXT", 2); }), 70);
  EXPECT_EQ(files().diskResets(), 1);
}

TEST_F(SeqFileTest, ACreatedFileStaysWhenItsReopenFails) {
  // The second open comes after the creation has succeeded; the new file is not removed when that
  // open fails.
  faults().failCall(Call::Open, 2, DosStatus::fail(dos::kNoFreeHandle));
  EXPECT_EQ(errorOf([] { openOutput("NEW.TXT", 2); }), 67);
  EXPECT_TRUE(files().exists("C:\\WORK\\NEW.TXT"));
}

// A fault planted in each call of a whole open-write-read-close round in
// turn: whatever fails, nothing is left open or counted.
TEST_F(SeqFileTest, AFaultInAnyCallLeavesNoHandleBehind) {
  auto round = [] {
    openOutput("OUT.TXT", 2);
    // 702 bytes make one write-out inside writeLine and another at the close, so faults reach both
    // places.
    writeLine(2, text(std::string(700, 'a')));
    close(2);
    openInput("OUT.TXT", 1);
    while (!atEnd(1)) readLine(1);
    close(1);
  };
  // A first round without faults gives the number of calls. The later rounds also start on a new
  // machine without OUT.TXT, so their calls up to the fault fall in the same order.
  round();
  int calls = faults().calls();
  for (int n = 1; n <= calls; ++n) {
    for (DosStatus fault :
         {DosStatus::fail(dos::kAccessDenied), DosStatus::criticalError(critical(0x02))}) {
      SCOPED_TRACE("call " + std::to_string(n));
      fresh();
      faults().failCall(Call::Any, n, fault);
      // A failure in any call of the round must surface as an error; none may be passed over.
      EXPECT_NE(errorOf(round), 0);
      // A failed read or write may rightly leave its channel open, so the counts are taken after
      // closeAll has given it up.
      closeAll();
      EXPECT_EQ(files().openHandles(), 0);
      EXPECT_EQ(textBytesInUse(), 0);
    }
  }
}

}  // namespace
}  // namespace morval
