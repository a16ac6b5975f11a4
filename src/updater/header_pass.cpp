// The header replacement pass: the list is copied to MORVAL.TMP with the
// framed info line in place of the configured line, and the copy then
// replaces the list.
#include "updater/header_pass.h"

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
  while (!atEnd(kListChannel)) writeLine(kWorkChannel, readLine(kListChannel));
  close(kListChannel);
  close(kWorkChannel);

  runCommand(text("COPY MORVAL.TMP ZKFILES.BBS >NUL:"));
  runCommand(text("DEL MORVAL.TMP"));
}

}  // namespace morval
