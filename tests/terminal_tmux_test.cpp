// The program on a real terminal, end to end: tmux plays the terminal, a
// shell in it has text on the screen, and the program runs with a missing
// configuration, so the help screen comes up and two keys end it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/morval_process.h"

namespace morval {
namespace {

std::string shellQuoted(const std::string& word) {
  std::string out = "'";
  for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs a command and gives what it printed.
std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return out;
  std::array<char, 4096> buffer;
  std::size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
  ::pclose(pipe);
  return out;
}

std::vector<std::string> linesOf(const std::string& screen) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = screen.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(screen.substr(start, end - start));
  if (start < screen.size()) lines.push_back(screen.substr(start));
  return lines;
}

// Index of the first line that is exactly the text; -1 if none.
int lineIs(const std::vector<std::string>& lines, const std::string& text) {
  for (int i = 0; i < static_cast<int>(lines.size()); ++i)
    if (lines[i] == text) return i;
  return -1;
}

// Index of the first line holding the text at or after from; -1 if none.
int lineWith(const std::vector<std::string>& lines, const std::string& text, int from = 0) {
  for (int i = from; i < static_cast<int>(lines.size()); ++i)
    if (lines[i].find(text) != std::string::npos) return i;
  return -1;
}

// The process the pane's shell runs in the foreground (its one child).
pid_t childOfPane(const std::string& tmux) {
  std::string shell =
      std::to_string(std::atoi(run(tmux + " display -p -t 0 '#{pane_pid}'").c_str()));
  std::string children = run("cat /proc/" + shell + "/task/" + shell + "/children");
  return static_cast<pid_t>(std::atoi(children.c_str()));
}

class TerminalTmuxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("tmux -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    socket_ = "morval-test-" + std::to_string(::getpid());
    std::filesystem::create_directory(scratch_ / "drive-c");  // no MORVAL.CFG in it
    // A short command line that does not wrap.
    std::filesystem::create_symlink(MORVAL_BINARY, scratch_ / "morval");
    std::string shell = "env -i PATH=/usr/bin:/bin HOME=" + scratch_.string() +
                        " TERM=xterm-256color LC_ALL=C.UTF-8 PS1='$ ' /bin/sh";
    ASSERT_EQ(std::system((tmux() + " new-session -d -x 80 -y 25 -c " +
                           shellQuoted(scratch_.string()) + " " + shellQuoted(shell))
                              .c_str()),
              0);
    started_ = true;
    // Keys sent before the shell's first prompt would be echoed ahead of it
    // (the pane shows the prompt without its trailing blank).
    auto prompted = [](const std::string& s) { return s.rfind('$', 0) == 0; };
    ASSERT_TRUE(prompted(paneOnce(prompted))) << pane();
  }
  void TearDown() override {
    // A server already gone is as good as one ended.
    if (started_ && std::system((tmux() + " kill-server >/dev/null 2>&1").c_str()) != 0) return;
  }

  std::string tmux() const { return "LC_ALL=C.UTF-8 tmux -u -L " + socket_ + " -f /dev/null"; }
  void type(const std::string& keys) { run(tmux() + " send-keys -t 0 " + keys); }
  std::string pane(bool withColours = false) {
    return run(tmux() + " capture-pane -p -t 0" + (withColours ? " -e" : ""));
  }
  // Polls the pane until it shows what is wanted; thirty seconds without
  // it is a failure, however slow a busy machine draws it.
  std::string paneOnce(const std::function<bool(const std::string&)>& wanted,
                       bool withColours = false) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::string shown = pane(withColours);
    while (!wanted(shown) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      shown = pane(withColours);
    }
    return shown;
  }
  std::string paneWith(const std::string& text, bool withColours = false) {
    return paneOnce([&](const std::string& s) { return s.find(text) != std::string::npos; },
                    withColours);
  }

  // Starts morval on an area without a configuration and gives its process
  // once the help screen waits for its first key.
  pid_t startOnTheHelpScreen() {
    std::string command = "MORVAL_DRIVE_C=" + (scratch_ / "drive-c").string() + " ./morval";
    type(shellQuoted(command) + " Enter");
    std::string shown = paneWith("Press Any Key For A Brief Help Screen");
    EXPECT_NE(shown.find("Press Any Key"), std::string::npos) << shown;
    return childOfPane(tmux());
  }

  std::string socket_;
  e2e::ScratchTree tree_;
  const std::filesystem::path scratch_ = tree_.root();
  bool started_ = false;
};

// The pane's text with its lines joined and its blanks left out: a line
// that wraps at the pane's edge may lose the blank it wrapped at, since the
// pane keeps no blank at the end of a line.
std::string withoutBlanks(std::string shown) {
  std::erase_if(shown, [](char c) { return c == '\n' || c == ' '; });
  return shown;
}

TEST_F(TerminalTmuxTest, HelpScreenInItsColoursThenTheShellsScreenComesBack) {
  type("'echo earlier text one; echo earlier text two' Enter");
  const std::string shellText = "\nearlier text one\nearlier text two\n$";
  ASSERT_NE(paneWith(shellText).find(shellText), std::string::npos) << pane();

  // The cause line on standard error is another test's.
  std::string command =
      "MORVAL_DRIVE_C=" + (scratch_ / "drive-c").string() + " ./morval 2>/dev/null";
  type(shellQuoted(command) + " Enter");
  std::string help = paneWith("Press Any Key For A Brief Help Screen", true);
  ASSERT_NE(help.find("Press Any Key For A Brief Help Screen"), std::string::npos) << help;
  EXPECT_NE(help.find("\u2554\u2550\u2550"), std::string::npos) << help;  // ╔══
  EXPECT_NE(help.find("\x1b[96m"), std::string::npos) << help;            // the banner's light cyan
  EXPECT_NE(help.find("\x1b[91m"), std::string::npos) << help;            // the light red lines
  EXPECT_NE(help.find("\x1b[92m"), std::string::npos) << help;            // light green
  EXPECT_EQ(help.find("earlier text"), std::string::npos) << help;  // the run draws on its own

  // The banner begins on the row below the command.
  std::vector<std::string> lines = linesOf(pane());
  int banner = lineWith(lines, "\u2554");
  EXPECT_EQ(banner, 5) << pane();  // two lines of text, the command, the blank line first printed

  type("x");
  std::string second = paneWith("Press Any Key To Return To System.", true);
  ASSERT_NE(second.find("Press Any Key To Return To System."), std::string::npos) << second;
  EXPECT_NE(second.find("\x1b[93m"), std::string::npos) << second;  // yellow
  int lastLine = lineWith(linesOf(pane()), "Press Any Key To Return To System.");

  type("Enter");
  std::string after = paneOnce([](const std::string& s) {
    return s.find("Press Any Key") == std::string::npos && lineIs(linesOf(s), "$") >= 0;
  });
  lines = linesOf(after);
  EXPECT_EQ(lineIs(lines, "earlier text one"), 1) << after;
  EXPECT_EQ(lineIs(lines, "earlier text two"), 2) << after;
  EXPECT_EQ(lineWith(lines, "MORVAL_DRIVE_C"), 3) << after;
  EXPECT_EQ(lineWith(lines, "\u2554"), -1) << after;

  // The prompt comes after the run's last line, on the row the run ended on;
  // the rows in between show the shell's screen again: blank.
  int prompt = std::atoi(run(tmux() + " display -p -t 0 '#{cursor_y}'").c_str());
  EXPECT_GT(prompt, lastLine) << after;
  ASSERT_LT(prompt, static_cast<int>(lines.size())) << after;
  EXPECT_EQ(lines[prompt], "$") << after;
  for (int row = 4; row < prompt; ++row) EXPECT_EQ(lines[row], "") << after;

  type("'echo rc=$?' Enter");
  EXPECT_NE(paneWith("rc=1").find("rc=1"), std::string::npos) << pane();  // the help screen's
}

// A file area of its own, the bundled example, under a drive C that holds
// its MORVAL.CFG; the command that runs there.
std::string exampleAreaCommand(const std::filesystem::path& scratch, const std::string& before) {
  std::filesystem::path drive = scratch / "drive-ok";
  std::filesystem::create_directories(drive / "AREA");
  std::filesystem::path examples = std::filesystem::path(MORVAL_SOURCE_DIR) / "examples" / "area";
  std::filesystem::copy_file(examples / "ZKFILES.BBS", drive / "AREA" / "ZKFILES.BBS",
                             std::filesystem::copy_options::overwrite_existing);
  std::filesystem::copy_file(examples / "MORVAL.CFG", drive / "MORVAL.CFG",
                             std::filesystem::copy_options::overwrite_existing);
  return "cd drive-ok/AREA && " + before + " MORVAL_DRIVE_C=" + drive.string() +
         " ../../morval; cd ../..";
}

TEST_F(TerminalTmuxTest, AGoodRunLeavesItsSummaryOnTheTerminal) {
  type(shellQuoted(exampleAreaCommand(scratch_, "")) + " Enter");
  // The line names the area by its host path; it is longer than the pane is wide.
  const std::string summary = "morval: " + (scratch_ / "drive-ok" / "AREA").string() +
                              ": 28 files, 3,971,416 bytes; header line 8 updated";
  auto shows = [&](const std::string& s) {
    return withoutBlanks(s).find(withoutBlanks(summary)) != std::string::npos;
  };
  std::string after = paneOnce(shows);
  EXPECT_TRUE(shows(after)) << after;
  EXPECT_EQ(after.find("Working..."), std::string::npos) << after;  // the run's screen is gone
}

// NO_COLOR draws the screen as a monochrome display shows it: no colour,
// bright text bold, a lit background reversed.
TEST_F(TerminalTmuxTest, NoColorDrawsTheScreenWithoutColour) {
  std::string command =
      "NO_COLOR=1 MORVAL_DRIVE_C=" + (scratch_ / "drive-c").string() + " ./morval 2>/dev/null";
  type(shellQuoted(command) + " Enter");
  std::string help = paneWith("Press Any Key For A Brief Help Screen", true);
  ASSERT_NE(help.find("Press Any Key For A Brief Help Screen"), std::string::npos) << help;
  EXPECT_NE(help.find("\u2554\u2550\u2550"), std::string::npos) << help;
  for (const char* colour : {"\x1b[96m", "\x1b[91m", "\x1b[92m", "\x1b[31m", "\x1b[36m"})
    EXPECT_EQ(help.find(colour), std::string::npos) << colour << help;
  EXPECT_NE(help.find("\x1b[1m"), std::string::npos) << help;  // the bright lines
  type("x");
  paneWith("Press Any Key To Return To System.");
  type("Enter");
}

// A run that waits for the area says so after a second, and on the
// terminal Ctrl-C ends the wait: status 4, the list untouched.
TEST_F(TerminalTmuxTest, AWaitForTheAreaIsSaidAndCtrlCEndsIt) {
  std::string command = exampleAreaCommand(scratch_, "");
  command.insert(command.rfind("; cd ../.."), "; echo status $?");
  std::filesystem::path area = scratch_ / "drive-ok" / "AREA";
  std::string before = e2e::fileBytes(area / "ZKFILES.BBS");
  int held = ::open(area.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);  // this test is the other run

  type(shellQuoted(command) + " Enter");
  std::string waiting = paneWith("Ctrl-C ends the wait");
  EXPECT_NE(waiting.find("morval: waiting for another run in this area (pid " +
                         std::to_string(::getpid()) + ")"),
            std::string::npos)
      << waiting;
  type("C-c");
  std::string after = paneWith("status 4");
  ::close(held);
  EXPECT_NE(after.find("status 4"), std::string::npos) << after;
  EXPECT_NE(withoutBlanks(after).find(withoutBlanks("the wait for it was ended by Ctrl-C")),
            std::string::npos)
      << after;
  EXPECT_EQ(e2e::fileBytes(area / "ZKFILES.BBS"), before);
}

// A run that fails after it took the area waits for its keys with the
// area free: an upload tool's flock on the area's directory is had within
// a second, and the work file left holds at the wait what it holds at the
// run's end.
TEST_F(TerminalTmuxTest, TheHelpScreenWaitsForItsKeysWithTheAreaFree) {
  std::string command = exampleAreaCommand(scratch_, "");
  command.insert(command.rfind("; cd ../.."), "; echo status $?");
  std::filesystem::path area = scratch_ / "drive-ok" / "AREA";
  // A list without write bits is read-only to DOS: the copy over it fails
  // with the clean-up's work file written.
  std::filesystem::permissions(area / "ZKFILES.BBS", std::filesystem::perms::owner_read);

  type(shellQuoted(command) + " Enter");
  std::string waiting = paneWith("Press Any Key For A Brief Help Screen");
  ASSERT_NE(waiting.find("Press Any Key"), std::string::npos) << waiting;
  int directory = ::open(area.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(directory, 0);
  bool locked = false;
  for (int i = 0; i < 100 && !locked; ++i) {
    locked = ::flock(directory, LOCK_EX | LOCK_NB) == 0;
    if (!locked) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(locked) << "the area stayed locked while the help screen waited";
  std::string workFile = e2e::fileBytes(area / "BUILD.ZK");
  ::close(directory);

  type("Space");
  ASSERT_NE(paneWith("Press Any Key To Return").find("Press Any Key To Return"), std::string::npos);
  type("Space");
  std::string after = paneWith("status 1");
  EXPECT_NE(after.find("status 1"), std::string::npos) << after;
  EXPECT_FALSE(workFile.empty());
  EXPECT_TRUE(e2e::fileBytes(area / "BUILD.ZK") == workFile);
}

TEST_F(TerminalTmuxTest, WithTheOutputRedirectedTheKeyPromptsStillShow) {
  std::string command =
      "MORVAL_DRIVE_C=" + (scratch_ / "drive-c").string() + " ./morval >out.txt; echo rc=$?";
  type(shellQuoted(command) + " Enter");
  std::string first = paneWith("morval: Press Any Key For A Brief Help Screen");
  ASSERT_NE(first.find("morval: Press Any Key For A Brief Help Screen"), std::string::npos)
      << first;
  type("x");
  std::string second = paneWith("morval: Press Any Key To Return To System.");
  ASSERT_NE(second.find("morval: Press Any Key To Return To System."), std::string::npos) << second;
  type("y");
  std::string after = paneWith("rc=1");
  EXPECT_NE(after.find("rc=1"), std::string::npos) << after;
  EXPECT_NE(after.find("morval: reading C:\\MORVAL.CFG ("), std::string::npos) << after;
  std::string written = run("cat " + shellQuoted((scratch_ / "out.txt").string()));
  EXPECT_NE(written.find("   Press Any Key To Return To System.\r\n"), std::string::npos)
      << written;
}

TEST_F(TerminalTmuxTest, ADumbTerminalGetsPlainLinesAndAPlainLocaleAsciiGlyphs) {
  type(shellQuoted(exampleAreaCommand(scratch_, "TERM=dumb")) + " Enter");
  std::string plain = paneWith("morval: C:\\AREA:");
  // No alternate screen: the run's lines stay where they were printed.
  EXPECT_NE(plain.find(" Working..."), std::string::npos) << plain;
  EXPECT_NE(plain.find(" Done ......"), std::string::npos) << plain;
  EXPECT_NE(plain.find("\u2554\u2550\u2550"), std::string::npos) << plain;  // ╔══ in UTF-8

  type("clear Enter");
  paneOnce([](const std::string& s) { return s.find("Done") == std::string::npos; });
  type(shellQuoted(exampleAreaCommand(scratch_, "TERM=dumb LC_ALL=C")) + " Enter");
  std::string ascii = paneWith(" Done ......");
  EXPECT_NE(ascii.find("+-------------------------------------------+"), std::string::npos)
      << ascii;
  EXPECT_NE(ascii.find("|       ZK MORVAL  Directory Totaler        |"), std::string::npos)
      << ascii;
  EXPECT_NE(ascii.find(">>Dirrectory Contains 3,971,416 Bytes In 28 Files.<<"), std::string::npos)
      << ascii;
}

bool paneFlag(const std::string& tmux, const char* flag) {
  return run(tmux + " display -p -t 0 '#{" + flag + "}'").rfind('1', 0) == 0;
}

// SIGQUIT on the help screen ends the run, and the terminal is the shell's
// again: the main screen, the cursor shown, typed keys echoed.
TEST_F(TerminalTmuxTest, SigquitOnTheHelpScreenGivesTheTerminalBack) {
  pid_t morval = startOnTheHelpScreen();
  ASSERT_GT(morval, 0);
  EXPECT_TRUE(paneFlag(tmux(), "alternate_on"));

  ASSERT_EQ(::kill(morval, SIGQUIT), 0);
  // The shell's prompt comes back first, so that what is typed next shows
  // on the prompt's line.
  for (int tries = 0; tries < 500 && ::kill(morval, 0) == 0; ++tries) ::usleep(10'000);
  paneOnce([](const std::string& s) {
    std::size_t quit = s.find("Quit");  // "Quit", or "Quit (core dumped)"
    return quit != std::string::npos && s.find("\n$", quit) != std::string::npos;
  });
  type("'echo rc=$?' Enter");
  std::string after = paneWith("rc=131");

  EXPECT_NE(after.find("$ echo rc=$?"), std::string::npos) << after;  // echoed as typed
  EXPECT_NE(after.find("rc=131"), std::string::npos) << after;        // ended by SIGQUIT
  EXPECT_EQ(after.find("Press Any Key"), std::string::npos) << after;
  EXPECT_FALSE(paneFlag(tmux(), "alternate_on"));
  EXPECT_TRUE(paneFlag(tmux(), "cursor_flag"));
}

// SIGTSTP gives the terminal back and stops the run; fg goes on with it,
// in raw mode on its own screen again, and the help screen is drawn anew
// and still takes its keys.
TEST_F(TerminalTmuxTest, SigtstpThenFgOnTheHelpScreenDrawsItAgain) {
  pid_t morval = startOnTheHelpScreen();
  ASSERT_GT(morval, 0);

  ASSERT_EQ(::kill(morval, SIGTSTP), 0);
  // The shell's prompt comes back first, so that what is typed next shows
  // on the prompt's line (a busy machine is slow to print it).
  paneOnce([](const std::string& s) {
    std::size_t job = s.find("Stopped");
    return job != std::string::npos && s.find("\n$", job) != std::string::npos;
  });
  type("'echo stopped' Enter");
  std::string stopped = paneWith("\nstopped");
  EXPECT_NE(stopped.find("$ echo stopped"), std::string::npos) << stopped;
  EXPECT_EQ(stopped.find("Press Any Key"), std::string::npos) << stopped;
  EXPECT_FALSE(paneFlag(tmux(), "alternate_on"));

  type("fg Enter");
  std::string again = paneWith("Press Any Key For A Brief Help Screen");
  EXPECT_NE(again.find("Press Any Key For A Brief Help Screen"), std::string::npos) << again;
  EXPECT_NE(again.find("\u2554\u2550\u2550"), std::string::npos) << again;  // the banner too
  EXPECT_TRUE(paneFlag(tmux(), "alternate_on"));

  type("x");  // a key, not echoed: raw mode again
  std::string second = paneWith("Press Any Key To Return To System.");
  EXPECT_NE(second.find("Press Any Key To Return To System."), std::string::npos) << second;
  type("Enter");
  paneOnce([](const std::string& s) { return s.find("Press Any Key") == std::string::npos; });
  type("'echo rc=$?' Enter");
  EXPECT_NE(paneWith("rc=1").find("rc=1"), std::string::npos)
      << pane();  // the help screen's status
}

// Four areas in one call on the terminal: while the second waits for its
// lock (the test holds it) the pane shows the one progress line, which says
// that it waits and for whom; then every area's line and the total are left
// and the shell's screen is as it was. The area without a list fails
// without waiting for a key.
TEST_F(TerminalTmuxTest, ManyAreasShowOneProgressLineAndWaitForNoKey) {
  namespace fs = std::filesystem;
  fs::path board = scratch_ / "board";
  fs::path examples = fs::path(MORVAL_SOURCE_DIR) / "examples" / "area";
  for (const char* area : {"A1", "A2", "A3", "NOLIST"}) fs::create_directories(board / area);
  for (const char* area : {"A1", "A2", "A3"})
    fs::copy_file(examples / "ZKFILES.BBS", board / area / "ZKFILES.BBS");
  fs::copy_file(examples / "MORVAL.CFG", board / "MORVAL.CFG");
  int held = ::open((board / "A2").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_TRUE(held >= 0 && ::flock(held, LOCK_EX) == 0);

  type("'echo earlier text' Enter");
  ASSERT_NE(paneWith("\nearlier text\n$").find("earlier text"), std::string::npos) << pane();
  std::string command = "cd board && MORVAL_DRIVE_C=" + board.string() +
                        " MORVAL_LOCK_WAIT=20 ../morval --area A1 --area A2 --area A3 --area "
                        "NOLIST; echo rc=$?";
  type(shellQuoted(command) + " Enter");
  std::string running = paneWith("area 2 of 4: A2 waits for another run (pid ");
  ::close(held);
  std::vector<std::string> lines = linesOf(running);
  int progress = lineWith(lines, "area 2 of 4: A2 waits for another run (pid ");
  ASSERT_GE(progress, 0) << running;
  EXPECT_TRUE(lines[progress].ends_with(") [#####               ]")) << running;
  EXPECT_EQ(lineWith(lines, "Working..."), -1) << running;  // no DOS screen
  EXPECT_EQ(lineWith(lines, "morval: A1: 28 files"), progress - 1) << running;

  std::string after = paneWith("rc=1");
  lines = linesOf(after);
  const std::string summary = ": 28 files, 3,971,416 bytes; header line 8 updated";
  int first = lineWith(lines, "morval: A1" + summary);
  ASSERT_GE(first, 0) << after;
  EXPECT_EQ(lineWith(lines, "morval: A2" + summary), first + 1) << after;
  EXPECT_EQ(lineWith(lines, "morval: A3" + summary), first + 2) << after;
  EXPECT_EQ(lineWith(lines, "morval: NOLIST: reading C:\\NOLIST\\ZKFILES.BBS"), first + 3) << after;
  // The cause line is wider than the pane: the total comes after its rows.
  int total =
      lineWith(lines, "morval: 4 areas: 3 updated, 1 failed, 0 busy; 84 files, 11,914,248 bytes");
  EXPECT_GT(total, first + 3) << after;
  EXPECT_EQ(lineIs(lines, "rc=1"), total + 1) << after;
  EXPECT_EQ(lineWith(lines, "area 4 of 4"), -1) << after;  // the progress line was cleared
  EXPECT_EQ(lineWith(lines, "Press Any Key"), -1) << after;
  EXPECT_EQ(lineIs(lines, "earlier text"), 1) << after;
}

// Ctrl-C while an area waits for its lock: the progress line is cleared
// before the board tells what ended, and the echoed ^C goes with it.
TEST_F(TerminalTmuxTest, CtrlCClearsTheProgressLineBeforeTheSummary) {
  namespace fs = std::filesystem;
  fs::path board = scratch_ / "board";
  fs::path examples = fs::path(MORVAL_SOURCE_DIR) / "examples" / "area";
  for (const char* area : {"A1", "A2"}) {
    fs::create_directories(board / area);
    fs::copy_file(examples / "ZKFILES.BBS", board / area / "ZKFILES.BBS");
  }
  fs::copy_file(examples / "MORVAL.CFG", board / "MORVAL.CFG");
  int held = ::open((board / "A2").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_TRUE(held >= 0 && ::flock(held, LOCK_EX) == 0);

  std::string command = "cd board && MORVAL_DRIVE_C=" + board.string() +
                        " MORVAL_LOCK_WAIT=20 ../morval --area A1 --area A2";
  type(shellQuoted(command) + " Enter");
  std::string waiting = paneWith("area 2 of 2: A2 waits for another run");
  ASSERT_NE(waiting.find("area 2 of 2: A2 waits for another run"), std::string::npos) << waiting;
  type("C-c");
  // The board ends by the signal, so the shell gives up the rest of the line.
  std::string after = paneWith("morval: 2 areas:");
  ::close(held);
  std::vector<std::string> lines = linesOf(after);
  int stopped = lineWith(lines, "morval: stopped by signal 2");
  ASSERT_GE(stopped, 0) << after;
  EXPECT_EQ(lineWith(lines, "area 2 of 2"), -1) << after;  // cleared
  EXPECT_EQ(lineWith(lines, "^C"), -1) << after;
  EXPECT_GE(lineWith(lines, "morval: A1: 28 files"), 0) << after;
  EXPECT_GT(lineWith(lines, "morval: 2 areas:"), stopped - 1) << after;
}

}  // namespace
}  // namespace morval
