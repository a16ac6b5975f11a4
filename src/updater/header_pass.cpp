// The header replacement pass: the list is copied to MORVAL.TMP with the
// framed info line in place of the configured line, and the copy then
// replaces the list.
#include "updater/header_pass.h"

#include <optional>
#include <string_view>

#include "services/dos_commands.h"
#include "services/seq_file.h"
#include "updater/info_line.h"

namespace morval {

namespace {

constexpr int kListChannel = 1;
constexpr int kWorkChannel = 2;

// The counter is single precision like the line number itself, so a line
// number of 8.5 copies eight lines and 0 or less copies none.
void copyLinesBefore(float infoLineNumber) {
  for (float copied = 0; infoLineNumber - 1.0f > copied; copied = copied + 1.0f) {
    writeLine(kWorkChannel, readLine(kListChannel));
  }
}

// A line of exactly "║  D" right under the info line goes with it; one
// that carries on with more text is an ordinary line and stays.
bool isInfoLineTrailer(const text& line) { return line == text("\xBA  D"); }

// The longest line moved without a text, and the room a line of that
// length read as a text would take: the part read so far and its join
// with the next byte.
constexpr std::size_t kLongestMovedLine = 255;
constexpr int kRoomOfMovedLine = 2 * static_cast<int>(kLongestMovedLine);

// Lines that readLine would give as they stand go from block to block as
// bytes, while the text storage has the room and the result that reading
// them as a text would take; any other line is read and written as one.
void copyRestOfList() {
  while (!atEnd(kListChannel)) {
    if (roomForPieces(kRoomOfMovedLine, 1)) {
      if (std::optional<std::string_view> line = takeLineInBlock(kListChannel, kLongestMovedLine)) {
        writeLineBytes(kWorkChannel, *line);
        continue;
      }
    }
    writeLine(kWorkChannel, readLine(kListChannel));
  }
}

}  // namespace

void replaceHeaderLine(const ListConfig& config, const text& infoText) {
  openInput(text("ZKFILES.BBS"), kListChannel);
  openOutput(text("MORVAL.TMP"), kWorkChannel);
  copyLinesBefore(config.infoLineNumber);
  writeLine(kWorkChannel, frameInfoLine(infoText, config));
  readLine(kListChannel);  // the old info line
  text next;
  next = readLine(kListChannel);
  if (!isInfoLineTrailer(next)) writeLine(kWorkChannel, next);
  copyRestOfList();
  close(kListChannel);
  close(kWorkChannel);

  runCommand(text("COPY MORVAL.TMP ZKFILES.BBS >NUL:"));
  runCommand(text("DEL MORVAL.TMP"));
}

}  // namespace morval
