// The totals pass: every line after the nine header lines is an entry
// unless it is a continuation line; its size digits go to MORVAL.TMP, and
// are added up as that file gives them back as numbers.
#include "updater/totals_pass.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "services/error_trap.h"
#include "services/operator_notes.h"
#include "services/runtime.h"
#include "services/seq_file.h"
#include "services/text.h"

namespace morval {

namespace {

constexpr int kInputChannel = 1;
constexpr int kOutputChannel = 2;

// An entry's size ends in column 21. A name fills at most columns 1-12, so
// a size glued to it counts from column 13 on.
constexpr int kSizeEndColumn = 21;
constexpr int kFirstColumnAfterName = 13;
// Where the thousands separator of a size below 1,000,000 stands.
constexpr int kSeparatorColumn = 18;

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isSeparator(char c) { return c == ',' || c == '.'; }
bool isSizeCharacter(char c) { return isDigit(c) || isSeparator(c); }
char columnOf(std::string_view line, int column) { return line[column - 1]; }

// The number that ends in column 21 of an entry line: the columns it
// covers, or none (firstColumn 0) when text or a misplaced size stands
// there.
struct SizeNumber {
  int firstColumn = 0;
  bool digitsOnly = true;

  bool found() const { return firstColumn != 0; }
  // Sizes of 1,000,000 and more reach left of column 14, and sizes without
  // separators put a digit in column 18; the fixed columns would lose a
  // digit of either.
  bool readWhole() const {
    return found() && (firstColumn <= kFirstColumnAfterName ||
                       (digitsOnly && firstColumn <= kSeparatorColumn));
  }
};

// Every entry line passes through here, so the run is scanned once, right
// to left, and its separators are noted on the way.
SizeNumber sizeEndingInColumn21(std::string_view line) {
  SizeNumber size;
  int length = static_cast<int>(line.size());
  if (length < kSizeEndColumn || !isDigit(columnOf(line, kSizeEndColumn))) return size;
  if (length > kSizeEndColumn && isSizeCharacter(columnOf(line, kSizeEndColumn + 1))) return size;
  int first = kSizeEndColumn;
  bool separated = false;
  while (first > 1 && isSizeCharacter(columnOf(line, first - 1))) {
    --first;
    // Separators left of column 13 stand in a name glued to the size.
    if (first >= kFirstColumnAfterName && isSeparator(columnOf(line, first))) separated = true;
  }
  bool glued = first == 1 || columnOf(line, first - 1) != ' ';
  if (glued) {
    // What stands left of column 13 belongs to the name.
    if (first > kFirstColumnAfterName) return size;
    first = kFirstColumnAfterName;
  }
  if (!isDigit(columnOf(line, first))) return size;
  size.firstColumn = first;
  size.digitsOnly = !separated;
  return size;
}

// Columns 14-17 hold the higher digits of the size and 19-21 the lowest
// three; the thousands separator in column 18 is skipped.
text fixedColumnDigits(const text& line) {
  text digits;
  digits = trimBoth(midText(line, 14, 4)) + trimBoth(midText(line, 19, 3));
  return digits;
}

// Every digit of the number in order, its separators left out.
text wholeDigits(const text& line, const SizeNumber& size) {
  std::string_view bytes = line.bytes();
  text digits;
  int column = size.firstColumn;
  while (column <= kSizeEndColumn) {
    int groupEnd = column;
    while (groupEnd <= kSizeEndColumn && isDigit(columnOf(bytes, groupEnd))) ++groupEnd;
    digits = digits + midText(line, column, groupEnd - column);
    column = groupEnd + 1;  // past the separator
  }
  return digits;
}

// Columns 14-21 that hold only blanks, or nothing at all, hold no size to
// misread.
bool sizeColumnsBlank(std::string_view line) {
  for (int column = 14; column <= kSizeEndColumn && column <= static_cast<int>(line.size());
       ++column)
    if (columnOf(line, column) != ' ') return false;
  return true;
}

// Continuation lines are read in the fixed columns whatever they hold:
// their text may have a number anywhere.
text sizeDigits(const text& line, bool continuationLine, long long lineNumber,
                UnreadSizes& unread) {
  if (!continuationLine) {
    SizeNumber size = sizeEndingInColumn21(line.bytes());
    if (size.readWhole()) return wholeDigits(line, size);
    if (!size.found() && !sizeColumnsBlank(line.bytes())) unread.note(lineNumber);
  }
  return fixedColumnDigits(line);
}

// The pieces above cut from the line's bytes in place (midText and
// trimBoth as they cut them), where the text storage has room to spare for
// every piece: then none of them can fail, and only the digits are made.
std::string_view midBytes(std::string_view line, int start, int count) {
  if (start > static_cast<int>(line.size())) return {};
  return line.substr(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(count));
}

std::string_view trimmedBytes(std::string_view piece) {
  while (!piece.empty() && piece.front() == ' ') piece.remove_prefix(1);
  while (!piece.empty() && piece.back() == ' ') piece.remove_suffix(1);
  return piece;
}

std::string_view sizeDigitsInto(char (&digits)[kSizeEndColumn], std::string_view line,
                                bool continuationLine, long long lineNumber, UnreadSizes& unread) {
  std::size_t length = 0;
  auto append = [&](std::string_view piece) {
    if (piece.empty()) return;  // an empty piece may have no bytes at all
    std::memcpy(digits + length, piece.data(), piece.size());
    length += piece.size();
  };
  SizeNumber size;
  if (!continuationLine) size = sizeEndingInColumn21(line);
  if (size.readWhole()) {
    for (int column = size.firstColumn; column <= kSizeEndColumn; ++column)
      if (isDigit(columnOf(line, column))) append(line.substr(column - 1, 1));
  } else {
    if (!continuationLine && !size.found() && !sizeColumnsBlank(line)) unread.note(lineNumber);
    append(trimmedBytes(midBytes(line, 14, 4)));
    append(trimmedBytes(midBytes(line, 19, 3)));
  }
  return {digits, length};
}

bool beginsAsContinuation(std::string_view line) { return line.substr(0, 8) == "        "; }

// What readListLine makes at most at once on the way: a line's first eight
// columns, the blanks they are compared with, and the pieces of a size.
constexpr int kPieceBytes = 128;
constexpr int kPieces = 10;

}  // namespace

int sizeFirstColumn(std::string_view line) { return sizeEndingInColumn21(line).firstColumn; }

ListLineReading readListLine(const text& line, long long lineNumber, UnreadSizes& unread) {
  if (runtime().fileShortcuts && roomForPieces(kPieceBytes, kPieces)) {
    ListLineReading reading;
    reading.continuation = beginsAsContinuation(line.bytes());
    char digits[kSizeEndColumn];
    reading.sizeDigits =
        text(sizeDigitsInto(digits, line.bytes(), reading.continuation, lineNumber, unread));
    return reading;
  }
  const text continuation("        ");
  ListLineReading reading;
  reading.continuation = midText(line, 1, 8) == continuation;
  reading.sizeDigits = sizeDigits(line, reading.continuation, lineNumber, unread);
  return reading;
}

namespace {

void warnOfUnreadSizes(const UnreadSizes& unread) {
  if (unread.lines == 0) return;
  bool one = unread.lines == 1;
  std::string lines = one ? "1 entry line has" : std::to_string(unread.lines) + " entry lines have";
  std::string where =
      (one ? "line " : "the first on line ") + std::to_string(unread.firstLineNumber);
  warnOperator("ZKFILES.BBS: " + lines + " no size ending in column 21, " + where +
               "; their columns 14-21 were read as they stand, and the total may be wrong");
}

// The header region is always nine lines, whichever line holds the info
// line; a shorter list fails here reading past its end.
void skipHeaderRegion() {
  for (float skipped = 0; skipped < kHeaderRegionLines; skipped = skipped + 1.0f) {
    readLine(kInputChannel);
  }
}

// The sizes added up while the work file is written, as addUpSizes would
// read them back, item by item in the same order. A line of letters,
// digits and single blanks between them is read back as the items the
// blanks part: one of at most 15 plain digits is exactly its value (below
// 10^15, a double holds it), one that begins with a letter is 0, and an
// empty line is an item of 0. Any other line (a sign, a separator, a
// digit before a letter, a long number) is left to the reading back, and
// so is a sum that overflows, so that the reading raises where it would.
class SizesSoFar {
 public:
  void add(std::string_view line) {
    if (readBack_ || line.empty()) return;
    if (line.front() == ' ' || line.back() == ' ') readBack_ = true;
    const char* at = line.data();
    const char* end = at + line.size();
    while (at != end && !readBack_) {
      while (*at == ' ') ++at;  // the line ends in no blank
      const char* itemEnd = at;
      while (itemEnd != end && *itemEnd != ' ') ++itemEnd;
      if (!addItem({at, static_cast<std::size_t>(itemEnd - at)})) readBack_ = true;
      at = itemEnd;
    }
  }
  // The total, when the work file need not be read back for it.
  std::optional<double> total() const {
    if (readBack_) return std::nullopt;
    return total_;
  }

 private:
  static constexpr std::size_t kPlainDigits = 15;

  static bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
  static bool isLetterOrDigit(char c) { return isLetter(c) || isDigit(c); }

  bool addItem(std::string_view item) {
    if (isLetter(item.front())) return std::all_of(item.begin(), item.end(), isLetterOrDigit);
    if (item.size() > kPlainDigits) return false;
    double value = 0;
    for (char c : item) {
      if (!isDigit(c)) return false;
      value = value * 10 + (c - '0');
    }
    total_ = total_ + value;
    return !std::isinf(total_);
  }

  double total_ = 0;
  bool readBack_ = !runtime().fileShortcuts;
};

// A line taken whole from the list's block makes no text at all, where
// reading it as a text could not fail: at most this long, and the text
// storage with room for the line read before it, the line read as a text
// (the part read so far and its join with the next byte) and the pieces of
// readListLine.
constexpr std::size_t kLongestLineInPlace = 255;
constexpr int kRoomInPlace = 4 * static_cast<int>(kLongestLineInPlace) + kPieceBytes;
constexpr int kTextsInPlace = kPieces + 2;

std::optional<std::string_view> takeLineInPlace() {
  if (!runtime().fileShortcuts || !roomForPieces(kRoomInPlace, kTextsInPlace)) return std::nullopt;
  return takeLineInBlock(kInputChannel, kLongestLineInPlace);
}

struct CountAndSizes {
  long long entryCount = 0;
  std::optional<double> totalBytes;
};

CountAndSizes writeSizesAndCount() {
  long long entryCount = 0;
  SizesSoFar sizes;
  UnreadSizes unread;
  long long lineNumber = kHeaderRegionLines;
  openInput(text("ZKFILES.BBS"), kInputChannel);
  skipHeaderRegion();
  openOutput(text("MORVAL.TMP"), kOutputChannel);
  // As in the clean-up, the line read last is held while the next is read.
  text line;
  LineHeldInPlace held;
  while (!atEnd(kInputChannel)) {
    if (std::optional<std::string_view> taken = takeLineInPlace()) {
      held.took(taken->size());
      ++lineNumber;
      bool continuation = beginsAsContinuation(*taken);
      if (!continuation) ++entryCount;
      char digits[kSizeEndColumn];
      std::string_view size = sizeDigitsInto(digits, *taken, continuation, lineNumber, unread);
      writeLineBytes(kOutputChannel, size);
      sizes.add(size);
      continue;
    }
    held.holdIn(line);
    line = readLine(kInputChannel);
    ++lineNumber;
    ListLineReading reading = readListLine(line, lineNumber, unread);
    if (!reading.continuation) ++entryCount;
    // Continuation lines are read for a size too.
    writeLine(kOutputChannel, reading.sizeDigits);
    sizes.add(reading.sizeDigits.bytes());
  }
  close(kInputChannel);
  close(kOutputChannel);
  warnOfUnreadSizes(unread);
  return {entryCount, sizes.total()};
}

// The work file is read as numeric items, not lines: an empty line adds 0,
// and a line holding two numbers adds both.
double addUpSizes() {
  double totalBytes = 0;
  openInput(text("MORVAL.TMP"), kInputChannel);
  while (!atEnd(kInputChannel)) {
    totalBytes = totalBytes + readNumber(kInputChannel, NumberKind::Double).dbl;
    if (std::isinf(totalBytes)) raiseError(errors::kOverflow);
  }
  close(kInputChannel);
  return totalBytes;
}

}  // namespace

// MORVAL.TMP stays on disk; the header pass writes it afresh. It is read
// back only when its lines are not all plain sizes.
ListTotals totalsPass() {
  CountAndSizes counted = writeSizesAndCount();
  ListTotals totals;
  totals.entryCount = counted.entryCount;
  totals.totalBytes = counted.totalBytes ? *counted.totalBytes : addUpSizes();
  return totals;
}

}  // namespace morval
