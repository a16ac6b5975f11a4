// The clean-up pass: the list is copied line by line to BUILD.ZK, dropping
// blank lines and blanking the leading zero of each date, and the copy then
// replaces the list.
#include "updater/cleanup_pass.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

#include "services/dos_commands.h"
#include "services/error_trap.h"
#include "services/runtime.h"
#include "services/seq_file.h"
#include "updater/totals_pass.h"

namespace morval {

namespace {

constexpr int kListChannel = 1;
constexpr int kBuildChannel = 2;

// Column 24 holds the first digit of an entry's date.
bool dateBeginsWithZero(std::string_view line) { return line.size() >= 24 && line[23] == '0'; }

// Columns 1-23 keep their places; the rest is cut at column 80 and loses
// its trailing blanks.
text withDateZeroBlanked(const text& line) {
  text digit;
  digit = midText(line, 24, 1);
  if (dateBeginsWithZero(line.bytes())) digit = text(" ");
  text rebuilt;
  rebuilt = midText(line, 1, 23) + digit + trimRight(midText(line, 25, 56));
  return rebuilt;
}

// The same line made from its bytes in place, into `rebuilt`.
constexpr std::size_t kLineColumns = 80;
std::string_view dateZeroBlankedInto(char (&rebuilt)[kLineColumns], std::string_view line) {
  std::size_t length = std::min<std::size_t>(line.size(), 24);
  std::memcpy(rebuilt, line.data(), length);
  if (dateBeginsWithZero(line)) rebuilt[23] = ' ';
  if (line.size() > 24) {
    std::string_view rest = line.substr(24, 56);
    while (!rest.empty() && rest.back() == ' ') rest.remove_suffix(1);
    std::memcpy(rebuilt + length, rest.data(), rest.size());
    length += rest.size();
  }
  return {rebuilt, length};
}

// Where the text storage has room to spare for every piece above, none of
// them can fail, and only the line is made.
text withDateZeroBlankedInPlace(std::string_view line) {
  char rebuilt[kLineColumns];
  return text(dateZeroBlankedInto(rebuilt, line));
}

// What withDateZeroBlanked makes at most at once on the way.
constexpr int kPieceBytes = 256;
constexpr int kPieces = 8;

bool piecesFitInPlace(int bytes, int pieces) {
  return runtime().fileShortcuts && roomForPieces(bytes, pieces);
}

bool allBlank(std::string_view line) {
  return std::all_of(line.begin(), line.end(), [](char c) { return c == ' '; });
}

// A line taken whole from the list's block makes no text at all, where
// reading and tidying it as a text could not fail: at most this long, and
// the text storage with room for the line read before it, the line read as
// a text (the part read so far and its join with the next byte) and the
// pieces above.
constexpr std::size_t kLongestLineInPlace = 255;
constexpr int kRoomInPlace = 4 * static_cast<int>(kLongestLineInPlace) + kPieceBytes;
constexpr int kTextsInPlace = kPieces + 2;

std::optional<std::string_view> takeLineInPlace() {
  if (!piecesFitInPlace(kRoomInPlace, kTextsInPlace)) return std::nullopt;
  return takeLineInBlock(kListChannel, kLongestLineInPlace);
}

}  // namespace

// A line of blanks is blank; a tab or any other byte keeps it.
bool cleanupDropsLine(const ListConfig& config, const text& line) {
  if (config.stripBlankLines.bytes() != "Y") return false;
  if (piecesFitInPlace(line.length(), 1)) return allBlank(line.bytes());
  return trimRight(line).empty();
}

bool cleanupBlanksDateZero(const ListConfig& config, const text& line) {
  return config.stripDateZero.bytes() == "Y" && !cleanupDropsLine(config, line) &&
         dateBeginsWithZero(line.bytes());
}

// The options are compared exactly: only "Y" switches a rule on, and only
// both options "N" skip the pass.
void cleanupPass(const ListConfig& config) {
  const text yes("Y");
  const text no("N");
  if (config.stripBlankLines == no && config.stripDateZero == no) return;

  openInput(text("ZKFILES.BBS"), kListChannel);
  openOutput(text("BUILD.ZK"), kBuildChannel);
  // The line read last is still held while the next one is read, so two
  // long lines in a row can exhaust the text storage where one does not.
  text line;
  LineHeldInPlace held;
  int linesKept = 0;
  const bool dropBlank = config.stripBlankLines == yes;
  const bool blankDateZero = config.stripDateZero == yes;
  while (!atEnd(kListChannel)) {
    if (std::optional<std::string_view> taken = takeLineInPlace()) {
      held.took(taken->size());
      if (dropBlank && allBlank(*taken)) continue;
      char rebuilt[kLineColumns];
      std::string_view kept = blankDateZero ? dateZeroBlankedInto(rebuilt, *taken) : *taken;
      held.took(kept.size());
      writeLineBytes(kBuildChannel, kept);
      ++linesKept;
      continue;
    }
    held.holdIn(line);
    line = readLine(kListChannel);
    if (cleanupDropsLine(config, line)) continue;
    if (config.stripDateZero == yes)
      line = piecesFitInPlace(kPieceBytes, kPieces) ? withDateZeroBlankedInPlace(line.bytes())
                                                    : withDateZeroBlanked(line);
    writeLine(kBuildChannel, line);
    ++linesKept;
  }
  close(kListChannel);
  close(kBuildChannel);
  // A list that ends inside the header region fails the totals pass right
  // after this one. Failing here instead keeps it as it was: a list that is
  // no DOS text list (Unix line ends make it one long line) would otherwise
  // be cut to 80 columns and copied over itself before the run fails.
  if (linesKept < kHeaderRegionLines) raiseError(errors::kInputPastEndOfFile);

  runCommand(text("Copy BUILD.ZK ZKFILES.BBS >NUL:"));
  runCommand(text("DEL BUILD.ZK"));
}

}  // namespace morval
