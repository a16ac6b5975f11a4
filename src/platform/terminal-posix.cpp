#include "platform/terminal-posix.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/ending_signals-posix.h"
#include "platform/pc_video.h"
#include "platform/write_all-posix.h"

namespace morval {

namespace {

constexpr int kIdleWaitMs = 10;
constexpr int kEscapeWaitMs = 50;
constexpr int kCursorReplyWaitMs = 400;

// Counts the times the run went on after a stop: the screen is drawn
// afresh, since the shell drew on the terminal meanwhile.
volatile std::sig_atomic_t continuedRuns = 0;

constexpr char kLeaveAlternateScreen[] = "\x1b[0m\x1b[?25h\x1b[?1049l\x1b[0m";
constexpr char kEnterAlternateScreen[] = "\x1b[?1049h\x1b[0m\x1b[?25l\x1b[H\x1b[2J";

std::string moveTo(int row, int column) {
  return "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
}

// PC colour numbers run blue, green, red; the terminal's red, green, blue.
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Without colour (NO_COLOR) a cell keeps what a monochrome display shows of
// it: bright text bold, a lit background reversed.
std::string monochrome(std::uint8_t attribute) {
  std::string sgr = "\x1b[0";
  if (attribute & 0x08) sgr += ";1";
  if (attribute & 0x80) sgr += ";5";
  if (attribute & 0x70) sgr += ";7";
  return sgr + "m";
}

std::string colours(std::uint8_t attribute, bool colour = true) {
  if (!colour) return monochrome(attribute);
  int foreground = attribute & 0x0F;
  int background = (attribute >> 4) & 0x07;
  std::string sgr = "\x1b[0;";
  if (attribute & 0x80) sgr += "5;";
  sgr += std::to_string(foreground < 8 ? 30 + kAnsiColour[foreground]
                                       : 90 + kAnsiColour[foreground - 8]);
  sgr += ";" + std::to_string(40 + kAnsiColour[background]) + "m";
  return sgr;
}

// The model row on terminal row 0 moves only as far as it must: on a
// terminal with fewer rows than the model the cursor's row stays in view.
int fitRowOffset(int offset, int terminalRows, int modelRows, int cursorRow) {
  if (terminalRows >= modelRows) return std::clamp(offset, 0, terminalRows - modelRows);
  if (cursorRow + offset > terminalRows - 1) offset = terminalRows - 1 - cursorRow;
  if (cursorRow + offset < 0) offset = -cursorRow;
  return std::clamp(offset, terminalRows - modelRows, 0);
}

TerminalSize sizeOf(int fd) {
  winsize ws{};
  if (::ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0) return {};
  return {ws.ws_row, ws.ws_col};
}

// Glyphs whose width some terminals and fonts get wrong (the symbols of
// the control bytes): the cursor is placed anew after them.
bool widthUncertain(std::uint8_t byte) { return byte < 0x20 || byte == 0x7F; }

}  // namespace

// ---------------------------------------------------------------------------
// The screen

TerminalScreen::TerminalScreen(Writer write, SizeSource size)
    : write_(std::move(write)), size_(std::move(size)) {}

void TerminalScreen::show(const PcVideo& video) {
  TerminalSize size = size_();
  int rows = video.rows();
  int columns = video.columns();
  int page = video.displayedPage();
  if ((page + 1) * video.pageBytes() > PcVideo::kSegmentBytes) page = 0;
  std::uint16_t cursor = video.cursorWord(static_cast<std::uint8_t>(page));

  int offset = fitRowOffset(rowOffset_, size.rows, rows, cursor >> 8);
  if (seenContinued_ != continuedRuns) {
    seenContinued_ = continuedRuns;
    drawn_.clear();
  }
  std::string cells;
  if (size != drawnSize_ || rows != drawnRows_ || columns != drawnColumns_ ||
      offset != rowOffset_ || drawn_.empty()) {
    cells = "\x1b[0m\x1b[2J";
    drawn_.assign(static_cast<std::size_t>(rows * columns), -1);
    attribute_ = cursorRow_ = cursorColumn_ = -1;
    drawnSize_ = size;
    drawnRows_ = rows;
    drawnColumns_ = columns;
    rowOffset_ = offset;
  }
  cells += changedCells(video.memory() + page * video.pageBytes(), rows, columns, size);

  std::string out;
  if (!cells.empty() && cursorShown_ != 0) {
    out += "\x1b[?25l";  // no cursor flying across the screen while cells are drawn
    cursorShown_ = 0;
  }
  out += cells;
  if (!video.cursorHidden()) {
    TerminalCell at = placeOf(cursor >> 8, cursor & 0xFF);
    if (at.row != cursorRow_ || at.column != cursorColumn_) {
      out += moveTo(at.row, at.column);
      cursorRow_ = at.row;
      cursorColumn_ = at.column;
    }
    if (cursorShown_ != 1) out += "\x1b[?25h";
    cursorShown_ = 1;
  } else if (cursorShown_ != 0) {
    out += "\x1b[?25l";
    cursorShown_ = 0;
  }
  if (!out.empty()) write_(out);
}

std::string TerminalScreen::changedCells(const std::uint8_t* page, int modelRows, int modelColumns,
                                         TerminalSize size) {
  std::string out;
  int firstRow = std::max(0, -rowOffset_);
  int endRow = std::min(modelRows, size.rows - rowOffset_);
  int endColumn = std::min(modelColumns, size.columns);
  for (int row = firstRow; row < endRow; ++row) {
    for (int column = 0; column < endColumn; ++column) {
      int index = row * modelColumns + column;
      int cell = page[2 * index] | page[2 * index + 1] << 8;
      if (drawn_[index] == cell) continue;
      drawn_[index] = cell;
      int terminalRow = row + rowOffset_;
      if (terminalRow != cursorRow_ || column != cursorColumn_) out += moveTo(terminalRow, column);
      auto attribute = static_cast<std::uint8_t>(cell >> 8);
      if (attribute != attribute_) out += colours(attribute, colour_);
      attribute_ = attribute;
      auto character = static_cast<std::uint8_t>(cell & 0xFF);
      out += encoding_.cell(character);
      cursorRow_ = terminalRow;
      cursorColumn_ = column + 1;
      // After the last column the terminal waits to wrap; its cursor is
      // not where the next cell is.
      if (widthUncertain(character) || column + 1 >= size.columns) cursorRow_ = -1;
    }
  }
  return out;
}

TerminalCell TerminalScreen::placeOf(int modelRow, int modelColumn) const {
  TerminalSize size = size_();
  return {std::clamp(modelRow + rowOffset_, 0, size.rows - 1),
          std::clamp(modelColumn, 0, size.columns - 1)};
}

bool TerminalScreen::showsRow(int modelRow) const {
  int row = modelRow + rowOffset_;
  return row >= 0 && row < size_().rows;
}

// ---------------------------------------------------------------------------
// The keyboard

std::optional<std::uint16_t> TerminalKeyboard::peekKey() {
  if (auto key = decoder_.nextKey()) return key;
  if (gone_) return std::nullopt;
  readTerminal(kIdleWaitMs);
  settleEscape();
  return decoder_.nextKey();
}

std::uint16_t TerminalKeyboard::readKey() {
  std::uint16_t key = decoder_.nextKey().value_or(0);
  decoder_.dropKey();
  return key;
}

void TerminalKeyboard::dropTypedAheadAndWait() {
  decoder_.clear();
  while (readTerminal(0)) {
  }
  decoder_.clear();
  while (!decoder_.nextKey()) {
    if (!readTerminal(-1)) return;
    settleEscape();
  }
  decoder_.dropKey();
}

void TerminalKeyboard::typedAhead(std::string_view bytes) {
  for (char c : bytes) decoder_.feed(static_cast<std::uint8_t>(c));
}

// Reads what the terminal has, waiting up to waitMs (-1: no limit) for the
// first byte; false when nothing came. A terminal that hung up answers every
// poll at once with nothing to read: it is gone. In raw mode a read after
// the poll saw input returns bytes; none, or an error, is the end too.
bool TerminalKeyboard::readTerminal(int waitMs) {
  if (gone_) return false;
  pollfd input{fd_, POLLIN, 0};
  int ready;
  while ((ready = ::poll(&input, 1, waitMs)) < 0 && errno == EINTR) redrawIfContinued();
  redrawIfContinued();
  if (ready <= 0) return false;
  if ((input.revents & POLLIN) == 0) {
    gone_ = (input.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
    return false;
  }
  std::uint8_t bytes[64];
  ssize_t n;
  do n = ::read(fd_, bytes, sizeof bytes);
  while (n < 0 && errno == EINTR);
  if (n <= 0) {
    gone_ = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
    return false;
  }
  for (ssize_t i = 0; i < n; ++i) decoder_.feed(bytes[i]);
  return true;
}

void TerminalKeyboard::redrawIfContinued() {
  if (seenContinued_ == continuedRuns) return;
  seenContinued_ = continuedRuns;
  if (onContinue_) onContinue_();
}

// A sequence begun must be finished by bytes that come soon, or it ends.
void TerminalKeyboard::settleEscape() {
  while (decoder_.waitingForMore() && !decoder_.nextKey()) {
    if (!readTerminal(kEscapeWaitMs)) decoder_.timeOut();
  }
}

// ---------------------------------------------------------------------------
// The session

namespace {

// What a signal handler needs to give the terminal back and take it again:
// plain data, set before the handlers are installed.
struct Restore {
  volatile std::sig_atomic_t active = 0;
  int terminalFd = -1;
  bool haveSettings = false;
  termios settings{};
  termios raw{};
  int screenFd = -1;  // the alternate screen is up on this descriptor
};
Restore restore;

struct sigaction previousInterrupt;
struct sigaction previousStop;
struct sigaction previousContinue;
bool atexitHooked = false;

// The handlers below call only async-signal-safe functions (writeAll calls
// only write).
void leaveTerminal() {
  if (restore.screenFd >= 0)
    writeAll(restore.screenFd, kLeaveAlternateScreen, sizeof kLeaveAlternateScreen - 1);
  if (restore.haveSettings) ::tcsetattr(restore.terminalFd, TCSANOW, &restore.settings);
}

void giveTerminalBack() {
  if (!restore.active) return;
  restore.active = 0;
  leaveTerminal();
}

void onContinue(int) {
  int savedErrno = errno;
  if (restore.active) {
    if (restore.haveSettings) ::tcsetattr(restore.terminalFd, TCSANOW, &restore.raw);
    if (restore.screenFd >= 0)
      writeAll(restore.screenFd, kEnterAlternateScreen, sizeof kEnterAlternateScreen - 1);
    continuedRuns = continuedRuns + 1;
  }
  errno = savedErrno;
}

// The shell gets its terminal as it gave it; the run stops here and goes
// on at SIGCONT, whose handler takes the terminal again.
void onStop(int) {
  int savedErrno = errno;
  if (restore.active) leaveTerminal();
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  struct sigaction mine {};
  ::sigaction(SIGTSTP, &byDefault, &mine);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  ::raise(SIGTSTP);
  ::sigprocmask(SIG_UNBLOCK, &stop, nullptr);  // stops at once
  ::sigaction(SIGTSTP, &mine, nullptr);
  errno = savedErrno;
}

void installHandlers() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGINT, &ignore, &previousInterrupt);
  catchEndingSignals();
  setTerminalRelease(giveTerminalBack);
  struct sigaction stop {};
  stop.sa_handler = onStop;
  sigemptyset(&stop.sa_mask);
  sigaddset(&stop.sa_mask, SIGCONT);
  ::sigaction(SIGTSTP, &stop, &previousStop);
  struct sigaction resume {};
  resume.sa_handler = onContinue;
  sigemptyset(&resume.sa_mask);
  ::sigaction(SIGCONT, &resume, &previousContinue);
  if (!atexitHooked) atexitHooked = std::atexit(giveTerminalBack) == 0;
}

void removeHandlers() {
  setTerminalRelease(nullptr);
  ::sigaction(SIGINT, &previousInterrupt, nullptr);
  ::sigaction(SIGTSTP, &previousStop, nullptr);
  ::sigaction(SIGCONT, &previousContinue, nullptr);
}

// Raw input: bytes as typed, none echoed, no signal keys, no flow control;
// a read never blocks (the poll waits instead). Output is left as it was.
bool enterRawMode(int fd) {
  termios raw{};
  if (::tcgetattr(fd, &raw) != 0) return false;
  restore.settings = raw;
  restore.terminalFd = fd;
  restore.haveSettings = true;
  raw.c_iflag &=
      ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  restore.raw = raw;
  return ::tcsetattr(fd, TCSANOW, &raw) == 0;
}

// Takes the first cursor position report (ESC [ row ; column R) out of the
// bytes read; 1-based as the terminal gives it.
std::optional<TerminalCell> takeCursorReport(std::string& bytes) {
  for (std::size_t start = bytes.find("\x1b["); start != std::string::npos;
       start = bytes.find("\x1b[", start + 1)) {
    std::size_t at = start + 2;
    int numbers[2] = {0, 0};
    bool ok = true;
    for (int i = 0; i < 2 && ok; ++i) {
      std::size_t first = at;
      while (at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9' && at - first < 5)
        numbers[i] = numbers[i] * 10 + (bytes[at++] - '0');
      char end = i == 0 ? ';' : 'R';
      ok = at > first && at < bytes.size() && bytes[at] == end;
      ++at;
    }
    if (ok) {
      bytes.erase(start, at - start);
      return TerminalCell{numbers[0], numbers[1]};
    }
  }
  return std::nullopt;
}

// Asks the terminal where its cursor is (0-based). Bytes that come with the
// answer are keys typed ahead and are handed back in typed.
std::optional<TerminalCell> queryCursor(int terminalFd, int outputFd, std::string& typed) {
  writeAll(outputFd, "\x1b[6n");
  for (int waited = 0; waited < kCursorReplyWaitMs; waited += kIdleWaitMs) {
    pollfd input{terminalFd, POLLIN, 0};
    if (::poll(&input, 1, kIdleWaitMs) <= 0) continue;
    char bytes[64];
    ssize_t n = ::read(terminalFd, bytes, sizeof bytes);
    if (n <= 0) continue;
    typed.append(bytes, static_cast<std::size_t>(n));
    if (auto reply = takeCursorReport(typed))
      return TerminalCell{reply->row - 1, reply->column - 1};
  }
  return std::nullopt;
}

// What the transcript writes: the bytes the PC's teletype acts on (BEL, BS,
// LF, CR) act; the others are glyphs.
std::string transcriptText(std::string_view bytes, const GlyphEncoding& encoding) {
  std::string out;
  for (char c : bytes) {
    auto b = static_cast<std::uint8_t>(c);
    if (b == 0x07 || b == 0x08 || b == 0x0A || b == 0x0D) {
      out += c;
    } else {
      out += encoding.cell(b);
    }
  }
  return out;
}

// The rows of the displayed page that hold text, drawn on the terminal
// from column 1 to their last character, each on the row where the screen
// showed it. The blank cells are left alone: on the main screen they are
// what the user had there.
std::string rowsWithText(const PcVideo& video, const TerminalScreen& screen, int columns,
                         const GlyphEncoding& encoding, bool colour) {
  const std::uint8_t* page = video.memory() + video.displayedPage() * video.pageBytes();
  int width = std::min(video.columns(), columns);
  std::string out;
  for (int row = 0; row < video.rows(); ++row) {
    const std::uint8_t* cells = page + 2 * row * video.columns();
    int end = width;
    while (end > 0 && cells[2 * (end - 1)] == ' ') --end;
    if (end == 0 || !screen.showsRow(row)) continue;
    TerminalCell at = screen.placeOf(row, 0);
    out += moveTo(at.row, 0);
    int attribute = -1;
    for (int column = 0; column < end; ++column) {
      if (cells[2 * column + 1] != attribute) out += colours(cells[2 * column + 1], colour);
      attribute = cells[2 * column + 1];
      out += encoding.cell(cells[2 * column]);
      if (widthUncertain(cells[2 * column])) out += moveTo(at.row, column + 1);
    }
  }
  if (!out.empty()) out += "\x1b[0m";
  return out;
}

}  // namespace

std::unique_ptr<TerminalSession> openTerminalSession(PcVideo& video, int inputFd, int outputFd,
                                                     TerminalLook look) {
  if (restore.active) return nullptr;
  if (!::isatty(inputFd) && !::isatty(outputFd)) return nullptr;
  std::unique_ptr<TerminalSession> session(
      new TerminalSession(video, inputFd, outputFd, std::move(look)));
  session->start();
  return session;
}

TerminalSession::TerminalSession(PcVideo& video, int inputFd, int outputFd, TerminalLook look)
    : video_(video), inputFd_(inputFd), outputFd_(outputFd), look_(std::move(look)) {}

void TerminalSession::start() {
  bool keysFromTerminal = ::isatty(inputFd_);
  bool drawing = ::isatty(outputFd_) && look_.draws;
  if (keysFromTerminal) {
    terminalFd_ = inputFd_;
  } else {
    // Standard input is a file, the screen a terminal: its keys must not echo
    // into the drawing, and it must answer the cursor query.
    terminalFd_ = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    ownsTerminalFd_ = terminalFd_ >= 0;
  }
  modeSetsAtStart_ = video_.modeSets();
  restore = Restore{};
  bool raw = terminalFd_ >= 0 && enterRawMode(terminalFd_);
  restore.active = 1;
  installHandlers();

  if (keysFromTerminal) {
    auto keyboard = std::make_unique<TerminalKeyboard>(inputFd_);
    keyboard->setOnContinue([this] {
      if (terminalScreen_ != nullptr) terminalScreen_->show(video_);
    });
    terminalKeyboard_ = keyboard.get();
    keyboard_ = std::move(keyboard);
  } else {
    keyboard_ = std::make_unique<NoKeys>();
  }
  if (!drawing) {
    screen_ = std::make_unique<NoScreen>();
    return;
  }

  std::string typed;
  std::optional<TerminalCell> cursor;
  if (raw) cursor = queryCursor(terminalFd_, outputFd_, typed);
  if (terminalKeyboard_ != nullptr) {
    terminalKeyboard_->typedAhead(typed);
    if (!cursor && raw) terminalKeyboard_->decoder().expectCursorReport();
  }
  int out = outputFd_;
  auto screen = std::make_unique<TerminalScreen>(
      [out](std::string_view bytes) { writeAll(out, bytes); }, [out] { return sizeOf(out); });
  terminalScreen_ = screen.get();
  terminalScreen_->setEncoding(look_.encoding);
  terminalScreen_->setColour(look_.colour);
  screen_ = std::move(screen);
  placeModel(cursor);
  restore.screenFd = outputFd_;
  writeAll(outputFd_, kEnterAlternateScreen);
}

// The model's starting cursor is the command's next row; the model's rows
// lie on the terminal so that this row is where the terminal's cursor is.
void TerminalSession::placeModel(std::optional<TerminalCell> commandCursor) {
  TerminalSize size = sizeOf(outputFd_);
  int modelRows = video_.rows();
  TerminalCell start{0, 0};
  startKnown_ = commandCursor.has_value();
  if (startKnown_) {
    start = {std::clamp(commandCursor->row, 0, size.rows - 1),
             std::clamp(commandCursor->column, 0, video_.columns() - 1)};
    if (start.row == size.rows - 1 && size.rows >= 2) {
      writeAll(outputFd_, "\n");  // on the last row: the main screen moves up one line
      start.row = size.rows - 2;
    }
  }
  int offset = std::min(start.row, std::max(0, size.rows - modelRows));
  int modelRow = std::min(start.row - offset, modelRows - 1);
  terminalScreen_->setRowOffset(offset);
  video_.setCursorWord(video_.displayedPage(),
                       static_cast<std::uint16_t>(modelRow << 8 | start.column));
}

TerminalSession::~TerminalSession() {
  if (terminalScreen_ != nullptr && restore.active) {
    std::uint16_t cursor = video_.cursorWord(video_.displayedPage());
    TerminalCell end = transcript_.empty() ? terminalScreen_->placeOf(cursor >> 8, cursor & 0xFF)
                                           : transcriptStart_;
    std::string out = kLeaveAlternateScreen;
    // A mode set wipes the PC's screen, the user's screen with it: what
    // the command left on the main screen goes too, or the prompt would
    // come over it.
    bool wiped = video_.modeSets() != modeSetsAtStart_;
    if (wiped) out += "\x1b[2J";
    // What the run left on the PC's screen (it ended before putting the
    // user's screen back) stays there to be read.
    if (transcript_.empty())
      out += rowsWithText(video_, *terminalScreen_, sizeOf(outputFd_).columns, look_.encoding,
                          look_.colour);
    if (startKnown_ || wiped) out += moveTo(end.row, end.column);
    out += transcriptText(transcript_, look_.encoding);
    writeAll(outputFd_, out);
    restore.screenFd = -1;  // left already
  }
  giveTerminalBack();
  removeHandlers();
  if (ownsTerminalFd_) ::close(terminalFd_);
}

void TerminalSession::writeDirect(std::uint8_t byte) {
  if (terminalScreen_ == nullptr) {
    writeAll(outputFd_, std::string_view(reinterpret_cast<const char*>(&byte), 1));
    return;
  }
  // A beep shows nothing: it rings now and is no part of a report to
  // write again at the end.
  if (byte == 0x07) {
    writeAll(outputFd_, "\a");
    return;
  }
  if (transcript_.empty()) {
    std::uint16_t cursor = video_.cursorWord(video_.displayedPage());
    transcriptStart_ = terminalScreen_->placeOf(cursor >> 8, cursor & 0xFF);
  }
  transcript_ += static_cast<char>(byte);
  video_.teletype(byte);
  terminalScreen_->show(video_);
}

void TerminalSession::flushAndWaitKey() {
  if (terminalKeyboard_ != nullptr) terminalKeyboard_->dropTypedAheadAndWait();
}

// ---------------------------------------------------------------------------
// The terminal's type

namespace {

// The directories a terminfo entry may be in, in the order they are
// searched.
std::vector<std::string> terminfoDirectories() {
  std::vector<std::string> directories;
  if (const char* own = std::getenv("TERMINFO"); own != nullptr && *own != '\0')
    directories.emplace_back(own);
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
    directories.push_back(std::string(home) + "/.terminfo");
  if (const char* list = std::getenv("TERMINFO_DIRS"); list != nullptr) {
    std::string_view rest = list;
    while (!rest.empty()) {
      std::size_t colon = rest.find(':');
      std::string_view one = rest.substr(0, colon);
      if (!one.empty()) directories.emplace_back(one);
      rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
  }
  for (const char* system : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"})
    directories.emplace_back(system);
  return directories;
}

std::optional<std::string> terminfoEntry(const std::string& name) {
  char hex[3];
  std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(name[0]));
  for (const std::string& directory : terminfoDirectories()) {
    for (const std::string& sub : {std::string(1, name[0]), std::string(hex)}) {
      std::ifstream in(directory + "/" + sub + "/" + name, std::ios::binary);
      if (in) return std::string(std::istreambuf_iterator<char>(in), {});
    }
  }
  return std::nullopt;
}

// The compiled entry: a header of six little-endian 16-bit numbers (magic,
// sizes of the names, booleans, numbers, string offsets and string table),
// the names, the booleans, a pad to an even offset, the numbers (16 or 32
// bits as the magic says) and the string offsets; cursor_address is
// string 10, absent when its offset is negative.
std::optional<bool> hasCursorAddressing(const std::string& entry) {
  auto word = [&entry](std::size_t at) -> int {
    if (at + 1 >= entry.size()) return -1;
    return static_cast<unsigned char>(entry[at]) | static_cast<unsigned char>(entry[at + 1]) << 8;
  };
  constexpr int kLegacyMagic = 0432;
  constexpr int kWideMagic = 01036;
  constexpr int kCursorAddress = 10;
  int magic = word(0);
  if (magic != kLegacyMagic && magic != kWideMagic) return std::nullopt;
  int names = word(2), booleans = word(4), numbers = word(6), strings = word(8);
  if (names < 0 || booleans < 0 || numbers < 0 || strings < 0) return std::nullopt;
  if (strings <= kCursorAddress) return false;
  std::size_t at = 12 + static_cast<std::size_t>(names + booleans);
  if (at % 2 != 0) ++at;
  at += static_cast<std::size_t>(numbers) * (magic == kWideMagic ? 4 : 2);
  int offset = word(at + 2 * kCursorAddress);
  if (offset < 0) return std::nullopt;
  return offset < 0x8000;  // 0xFFFF and 0xFFFE mark an absent capability
}

}  // namespace

bool terminalTypeCanDraw(const char* term) {
  if (term == nullptr || *term == '\0') return false;
  std::string name = term;
  if (name == "dumb" || name == "unknown" || name.find('/') != std::string::npos) return false;
  std::optional<std::string> entry = terminfoEntry(name);
  if (!entry) return true;
  return hasCursorAddressing(*entry).value_or(true);
}

}  // namespace morval
