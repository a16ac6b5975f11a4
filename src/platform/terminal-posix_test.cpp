#include "platform/terminal-posix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/pc_video.h"

namespace morval {
namespace {

void putCell(PcVideo& video, int row, int column, std::uint8_t character, std::uint8_t attribute) {
  std::uint8_t* cell = video.memory() + 2 * (row * video.columns() + column);
  cell[0] = character;
  cell[1] = attribute;
  video.noteMemoryWritten();
}

void blankPage(PcVideo& video) {
  for (int row = 0; row < video.rows(); ++row)
    for (int column = 0; column < video.columns(); ++column) putCell(video, row, column, ' ', 0x07);
}

// A renderer writing into a string, on a terminal of a chosen size.
struct Rendered {
  std::string out;
  TerminalSize size;
  TerminalScreen screen{[this](std::string_view bytes) { out.append(bytes); },
                        [this] { return size; }};

  explicit Rendered(TerminalSize terminal) : size(terminal) {}
  std::string show(const PcVideo& video) {
    out.clear();
    screen.show(video);
    return out;
  }
};

TEST(TerminalScreenTest, DrawsGlyphsInTheirColoursThenOnlyWhatChanged) {
  PcVideo video;
  blankPage(video);
  putCell(video, 0, 0, 0xC9, 0x0B);  // ╔ light cyan
  putCell(video, 0, 1, 0xCD, 0x8C);  // ═ blinking light red
  putCell(video, 0, 2, 0x01, 0x70);  // ☺ black on grey
  video.setCursorShape(PcVideo::kHiddenCursor);
  Rendered terminal({25, 80});

  std::string first = terminal.show(video);
  EXPECT_NE(first.find("\x1b[1;1H\x1b[0;96;40m\u2554\x1b[0;5;91;40m\u2550\x1b[0;30;47m\u263A"),
            std::string::npos);
  EXPECT_TRUE(first.ends_with("\x1b[25;1H" + std::string(80, ' ')));  // the last row too
  EXPECT_NE(first.find("\x1b[?25l"), std::string::npos);

  EXPECT_EQ(terminal.show(video), "");

  putCell(video, 3, 5, 'x', 0x1E);  // yellow on blue
  EXPECT_EQ(terminal.show(video), "\x1b[4;6H\x1b[0;93;44mx");

  video.setCursorShape(0x0607);
  video.setCursorWord(0, 5 << 8 | 7);
  EXPECT_EQ(terminal.show(video), "\x1b[6;8H\x1b[?25h");
  EXPECT_EQ(terminal.show(video), "");

  // Drawing hides the cursor on the way and puts it back after.
  putCell(video, 0, 3, 'y', 0x07);
  EXPECT_EQ(terminal.show(video), "\x1b[?25l\x1b[1;4H\x1b[0;37;40my\x1b[6;8H\x1b[?25h");
}

// Every cursor move of the output, 1-based as sent.
std::vector<std::pair<int, int>> movesIn(const std::string& out) {
  std::vector<std::pair<int, int>> moves;
  for (std::size_t at = out.find("\x1b["); at != std::string::npos;
       at = out.find("\x1b[", at + 1)) {
    int row = 0, column = 0;
    char end = 0;
    if (std::sscanf(out.c_str() + at, "\x1b[%d;%d%c", &row, &column, &end) == 3 && end == 'H')
      moves.emplace_back(row, column);
  }
  return moves;
}

TEST(TerminalScreenTest, ASmallTerminalShowsTheLeftColumnsAndTheCursorsRows) {
  PcVideo video;
  blankPage(video);
  putCell(video, 0, 0, 'Q', 0x07);
  putCell(video, 20, 0, 'Y', 0x07);
  putCell(video, 20, 50, 'Z', 0x07);
  video.setCursorWord(0, 21 << 8);
  Rendered terminal({10, 40});

  std::string out = terminal.show(video);
  ASSERT_FALSE(movesIn(out).empty());
  for (auto [row, column] : movesIn(out)) {
    EXPECT_LE(row, 10);
    EXPECT_LE(column, 40);
  }
  EXPECT_NE(out.find("\x1b[9;1HY"), std::string::npos);  // model row 21 of 25 on row 9 of 10
  EXPECT_EQ(out.find('Z'), std::string::npos);
  EXPECT_EQ(out.find('Q'), std::string::npos);
  EXPECT_EQ(terminal.screen.placeOf(21, 70).row, 9);
  EXPECT_EQ(terminal.screen.placeOf(21, 70).column, 39);

  // The cursor moving further down shifts the rows shown: all drawn again.
  video.setCursorWord(0, 23 << 8);
  out = terminal.show(video);
  EXPECT_NE(out.find("\x1b[2J"), std::string::npos);
  EXPECT_NE(out.find("\x1b[7;1HY"), std::string::npos);
}

TEST(TerminalScreenTest, ALargerTerminalShowsTheModelFromItsRowOffset) {
  PcVideo video;
  blankPage(video);
  putCell(video, 0, 0, 'A', 0x07);
  Rendered terminal({40, 100});
  terminal.screen.setRowOffset(10);
  std::string out = terminal.show(video);
  EXPECT_NE(out.find("\x1b[11;1H\x1b[0;37;40mA"), std::string::npos);
  for (auto [row, column] : movesIn(out)) {
    EXPECT_GE(row, 11);
    EXPECT_LE(row, 35);
    EXPECT_LE(column, 80);
  }
  // The terminal shrinks below the model's band: the band moves up.
  terminal.size = {30, 100};
  out = terminal.show(video);
  EXPECT_NE(out.find("\x1b[6;1H\x1b[0;37;40mA"), std::string::npos);
}

std::string read(int fd, int waitMs) {
  std::string bytes;
  pollfd input{fd, POLLIN, 0};
  while (::poll(&input, 1, waitMs) > 0) {
    char buffer[256];
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
    waitMs = 20;
  }
  return bytes;
}

void send(int fd, std::string_view bytes) {
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

TEST(TerminalKeyboardTest, KeysWaitUntilTakenAndALoneEscapeSettles) {
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  TerminalKeyboard keyboard(pipeFds[0]);

  EXPECT_FALSE(keyboard.peekKey());
  send(pipeFds[1], "\x1b[1;5Cq");
  EXPECT_EQ(keyboard.peekKey(), 0x7400);
  EXPECT_EQ(keyboard.peekKey(), 0x7400);
  EXPECT_EQ(keyboard.readKey(), 0x7400);
  EXPECT_EQ(keyboard.peekKey(), 0x1071);
  EXPECT_EQ(keyboard.readKey(), 0x1071);
  EXPECT_FALSE(keyboard.peekKey());

  send(pipeFds[1], "\x1b");
  auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(keyboard.peekKey(), 0x011B);
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
  keyboard.readKey();

  // The return prompt's wait: keys typed ahead do not end it.
  send(pipeFds[1], "ab");
  std::thread typist([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    send(pipeFds[1], "\r");
  });
  keyboard.dropTypedAheadAndWait();
  typist.join();
  EXPECT_FALSE(keyboard.peekKey());
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);
}

// A terminal that goes away ends the keys at once, not after a poll's wait:
// a key decoded before is still handed out, and the waits return too.
TEST(TerminalKeyboardTest, AHungUpTerminalEndsTheKeysAtOnce) {
  struct Input {
    const char* name;
    int read = -1;
    int far = -1;
    bool keepsTypedKeys;  // a pipe keeps what was written; a hang-up flushes it
  };
  std::vector<Input> inputs;
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  inputs.push_back({"pipe whose writer closed", pipeFds[0], pipeFds[1], true});
  int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  termios raw{};
  ::tcgetattr(slave, &raw);
  ::cfmakeraw(&raw);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  ::tcsetattr(slave, TCSANOW, &raw);
  inputs.push_back({"pseudo-terminal whose master closed", slave, master, false});

  for (Input& input : inputs) {
    SCOPED_TRACE(input.name);
    TerminalKeyboard keyboard(input.read);
    EXPECT_FALSE(keyboard.peekKey());
    EXPECT_FALSE(keyboard.ended()) << "a quiet terminal is still there";
    send(input.far, "q");
    if (input.keepsTypedKeys) {
      ASSERT_EQ(keyboard.peekKey(), 0x1071);
    }
    ::close(input.far);

    auto before = std::chrono::steady_clock::now();
    if (input.keepsTypedKeys) {
      EXPECT_EQ(keyboard.readKey(), 0x1071);
    }
    for (int poll = 0; poll < 1000; ++poll) EXPECT_FALSE(keyboard.peekKey());
    keyboard.dropTypedAheadAndWait();
    EXPECT_TRUE(keyboard.ended());
    // A thousand polls that each waited for a key would take ten seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5))
        << "the polls of a gone terminal do not wait";
    ::close(input.read);
  }
}

// A pseudo-terminal of 25 x 80 whose far end answers the cursor query with
// a chosen position and keeps everything written to the terminal.
class PtyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    ::ioctl(master, TIOCSWINSZ, &size);
    ::tcgetattr(terminal, &original);
    farEnd = std::thread([this] { answer(); });
  }
  void TearDown() override {
    stop = true;
    farEnd.join();
    ::close(terminal);
    ::close(master);
  }

  void answer() {
    while (!stop) {
      std::string bytes = read(master, 20);
      if (bytes.empty()) continue;
      std::lock_guard<std::mutex> lock(mutex);
      received += bytes;
      if (bytes.find("\x1b[6n") != std::string::npos && !reply.empty())
        (void)!::write(master, reply.data(), reply.size());
    }
  }
  // Waits up to two seconds for the terminal to have been sent the text.
  std::string shownOnceItHas(const std::string& expected) {
    for (int i = 0; i < 200; ++i) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        if (received.find(expected) != std::string::npos) return received;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::lock_guard<std::mutex> lock(mutex);
    return received;
  }
  // What the terminal was sent from the leaving of the alternate screen
  // on, once the text has been sent.
  std::string mainScreenOnceItHas(const std::string& expected) {
    std::string shown = shownOnceItHas(expected);
    std::size_t left = shown.find("\x1b[?1049l");
    EXPECT_NE(left, std::string::npos) << "the alternate screen is left";
    return left == std::string::npos ? std::string() : shown.substr(left);
  }
  tcflag_t localModes() {
    termios now{};
    ::tcgetattr(terminal, &now);
    return now.c_lflag;
  }

  int master = -1;
  int terminal = -1;
  termios original{};
  std::string reply = "\x1b[5;1R";
  std::mutex mutex;
  std::string received;
  std::atomic<bool> stop{false};
  std::thread farEnd;
};

TEST_F(PtyTest, TheRunStartsBelowTheCommandAndThePromptFollowsItsLastLine) {
  PcVideo video;
  auto session = openTerminalSession(video, terminal, terminal);
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(video.cursorWord(0), 4 << 8);  // the terminal's row 5, 0-based in the model
  EXPECT_EQ(localModes() & (ICANON | ECHO | ISIG), 0u);
  struct sigaction interrupt {};
  ::sigaction(SIGINT, nullptr, &interrupt);
  EXPECT_EQ(interrupt.sa_handler, SIG_IGN);
  EXPECT_EQ(openTerminalSession(video, terminal, terminal), nullptr);  // one at a time

  session->screen().show(video);
  video.setCursorWord(0, 12 << 8);
  session.reset();
  std::string shown = shownOnceItHas("\x1b[13;1H");
  std::size_t entered = shown.find("\x1b[?1049h");
  std::size_t left = shown.find("\x1b[?1049l");
  ASSERT_NE(entered, std::string::npos);
  ASSERT_NE(left, std::string::npos);
  EXPECT_LT(shown.find("\x1b[6n"), entered);  // asked on the main screen
  EXPECT_LT(entered, left);
  EXPECT_EQ(shown.find("\x1b[13;1H", left), left + std::string("\x1b[?1049l\x1b[0m").size());
  EXPECT_EQ(localModes(), original.c_lflag);
  ::sigaction(SIGINT, nullptr, &interrupt);
  EXPECT_EQ(interrupt.sa_handler, SIG_DFL);
}

// Started in a colour-disabled mode, the run sets a mode at its start and
// the first mode again at its end; each clears the PC's screen, so the
// user's screen is gone and the prompt comes on a clear screen, not over
// the old text.
TEST_F(PtyTest, AModeSetDuringTheRunClearsTheMainScreenAtTheEnd) {
  PcVideo video(Adapter::Vga, 2);
  auto session = openTerminalSession(video, terminal, terminal);
  ASSERT_NE(session, nullptr);
  video.setMode(3);
  session->screen().show(video);
  video.setMode(2);
  session.reset();
  std::string mainScreen = mainScreenOnceItHas("\x1b[1;1H");
  std::size_t cleared = mainScreen.find("\x1b[2J");
  ASSERT_NE(cleared, std::string::npos) << "the main screen is cleared";
  EXPECT_NE(mainScreen.find("\x1b[1;1H", cleared), std::string::npos)
      << "the cursor goes to the top";
}

// The end of a redirected input ends the run on the help screen, before
// the user's screen is put back: what the run printed stays to be read.
TEST_F(PtyTest, TextLeftOnTheDisplayAtTheEndStaysOnTheMainScreen) {
  PcVideo video;
  auto session = openTerminalSession(video, terminal, terminal);
  ASSERT_NE(session, nullptr);
  for (char c : std::string("\r\n  Either")) video.teletype(static_cast<std::uint8_t>(c));
  session->screen().show(video);
  video.setCursorWord(0, 6 << 8);
  session.reset();
  std::string mainScreen = mainScreenOnceItHas("\x1b[7;1H");
  std::size_t drawn = mainScreen.find("  Either");
  ASSERT_NE(drawn, std::string::npos) << "drawn again after the alternate screen is left";
  EXPECT_NE(mainScreen.rfind("\x1b[6;1H", drawn), std::string::npos) << "on its own row";
  EXPECT_GT(mainScreen.find("\x1b[7;1H", drawn), drawn) << "the cursor after it";
}

// A line holding 07h beeps through direct console output; the beep is no
// report to keep, and the prompt still follows the run's last line.
TEST_F(PtyTest, ABeepRingsAtOnceAndLeavesThePromptAfterTheLastLine) {
  PcVideo video;
  auto session = openTerminalSession(video, terminal, terminal);
  ASSERT_NE(session, nullptr);
  session->writeDirect(0x07);
  EXPECT_NE(shownOnceItHas("\a").find('\a'), std::string::npos) << "the bell rings at once";
  video.setCursorWord(0, 12 << 8);
  session.reset();
  std::string mainScreen = mainScreenOnceItHas("\x1b[13;1H");
  EXPECT_EQ(mainScreen.find("\x1b[13;1H"), std::string("\x1b[?1049l\x1b[0m").size());
  EXPECT_EQ(mainScreen.find('\a'), std::string::npos) << "not rung again at the end";
}

TEST_F(PtyTest, OnTheLastRowTheMainScreenMovesUpAndTheReportIsWrittenThereAgain) {
  reply = "\x1b[25;1R";
  PcVideo video;
  auto session = openTerminalSession(video, terminal, terminal);
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(video.cursorWord(0), 23 << 8);
  video.setCursorWord(0, 20 << 8);
  for (char c : std::string("\r\nOops \xC9")) session->writeDirect(static_cast<std::uint8_t>(c));
  session.reset();
  std::string mainScreen = mainScreenOnceItHas("Oops \u2554");
  std::size_t resumed = mainScreen.find("\x1b[21;1H");
  ASSERT_NE(resumed, std::string::npos);
  std::string transcript = mainScreen.substr(resumed + 8);
  transcript.erase(std::remove(transcript.begin(), transcript.end(), '\r'), transcript.end());
  EXPECT_EQ(transcript, "\nOops \u2554");
  std::string shown = shownOnceItHas("Oops \u2554");
  EXPECT_LT(shown.find("\n"), shown.find("\x1b[?1049h"));
}

TEST_F(PtyTest, WithoutAnAnswerTheModelStartsAtTheTopAndTheCursorStaysPut) {
  reply.clear();
  PcVideo video;
  video.setCursorWord(0, 0x0505);
  auto session = openTerminalSession(video, terminal, terminal);
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(video.cursorWord(0), 0);
  video.setCursorWord(0, 12 << 8);
  session.reset();
  std::string shown = shownOnceItHas("\x1b[?1049l");
  EXPECT_NE(shown.find("\x1b[?1049l"), std::string::npos);
  EXPECT_EQ(shown.find("\x1b[13;1H"), std::string::npos);
}

TEST_F(PtyTest, SigtermGivesTheTerminalBackAndEndsTheProgram) {
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    PcVideo video;
    auto session = openTerminalSession(video, terminal, terminal);
    if (session == nullptr) ::_exit(2);
    ::raise(SIGTERM);
    ::_exit(3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  std::string shown = shownOnceItHas("\x1b[?1049l");
  EXPECT_LT(shown.find("\x1b[?1049h"), shown.find("\x1b[?1049l"));
  EXPECT_NE(shown.find("\x1b[?25h", shown.find("\x1b[?1049h")), std::string::npos);
  EXPECT_EQ(localModes(), original.c_lflag);
}

}  // namespace
}  // namespace morval
