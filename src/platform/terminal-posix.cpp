#include "platform/terminal-posix.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>

#include "platform/pc_video.h"
#include "platform/terminal_hold-posix.h"
#include "platform/write_all-posix.h"

namespace morval {

namespace {

constexpr int kCursorPollMs = 10;
constexpr int kCursorReplyWaitMs = 400;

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
  for (int waited = 0; waited < kCursorReplyWaitMs; waited += kCursorPollMs) {
    pollfd input{terminalFd, POLLIN, 0};
    if (::poll(&input, 1, kCursorPollMs) <= 0) continue;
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

}  // namespace

std::unique_ptr<TerminalSession> openTerminalSession(PcVideo& video, int inputFd, int outputFd,
                                                     TerminalLook look) {
  if (terminalHeld()) return nullptr;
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
  bool raw = holdTerminal(terminalFd_);

  if (keysFromTerminal) {
    auto keyboard = std::make_unique<TerminalKeyboard>(inputFd_);
    keyboard->setOnContinue([this] {
      if (terminalScreen_ != nullptr) terminalScreen_->show(video_);
    });
    terminalKeyboard_ = keyboard.get();
    takeKeyboard(std::move(keyboard));
  } else {
    takeNoKeys();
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
  auto screen =
      std::make_unique<TerminalScreen>([out](std::string_view bytes) { writeAll(out, bytes); },
                                       [out] { return terminalSizeOf(out); });
  terminalScreen_ = screen.get();
  terminalScreen_->setEncoding(look_.encoding);
  terminalScreen_->setColour(look_.colour);
  screen_ = std::move(screen);
  placeModel(cursor);
  enterAlternateScreen(outputFd_);
}

// The model's starting cursor is the command's next row; the model's rows
// lie on the terminal so that this row is where the terminal's cursor is.
void TerminalSession::placeModel(std::optional<TerminalCell> commandCursor) {
  TerminalSize size = terminalSizeOf(outputFd_);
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
  if (terminalScreen_ != nullptr && terminalHeld()) {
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
    if (transcript_.empty()) out += terminalScreen_->rowsWithText(video_);
    if (startKnown_ || wiped) out += cursorMoveTo(end);
    out += transcriptText(transcript_, look_.encoding);
    writeAll(outputFd_, out);
    alternateScreenLeft();
  }
  releaseTerminal();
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

}  // namespace morval
