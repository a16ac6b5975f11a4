// Whether the list is in the form the program rewrites without loss: code
// page 437 text whose lines end in CR LF (or in a CR alone, which ends a
// line as well). Two other forms would be damaged by the rewrite, so the
// run refuses them before anything is written:
//
// - an LF without a CR before it: the line reading keeps it inside the
//   line, so the lines after it run into one, which the clean-up cuts at
//   column 80, and a last line ended by LF alone gains a CR LF each run;
// - UTF-8 text: its frame characters are three bytes each, cut in the
//   middle at column 80, and the info line written into it is code page
//   437.
//
// UTF-8 is told from the whole list: by a byte-order mark, or by what the
// lines that decode as UTF-8 as a whole spell, weighed against the bytes of
// the lines that do not. Code page 437 art holds byte pairs that happen to
// be valid UTF-8 (C4 BF is ─┐, CD BA ═║), but what they spell is not what
// UTF-8 text of a board holds: a lone U+013F or U+037A. A character counts
// for UTF-8 when code page 437 text spells it only by chance: a box-drawing
// or block character (U+2500 to U+259F, Γ and two accented letters in code
// page 437) or another character of code page 437 of three bytes, or a
// letter of code page 437 of two bytes inside a word (next to an ASCII
// letter or digit), or a Greek or Cyrillic letter in a run of three or
// more. A character of two bytes that code page 437 lacks,
// standing alone, counts against, as does every high byte of a line that
// does not decode. The list is UTF-8 when what counts for it outweighs the
// rest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace morval {

class DosFiles;

// What the bytes of a list tell; lines are counted from 1, each ended by
// CR LF, a CR or an LF, as an editor counts them.
struct ListForm {
  std::optional<long long> bareLineFeedLine;  // the first line ended by an LF alone
  bool byteOrderMark = false;                 // the list starts with EF BB BF
  std::optional<long long> utf8Line;          // the first UTF-8 line, when the list is UTF-8

  bool isUtf8() const { return utf8Line.has_value(); }
  bool damagedByRewrite() const { return bareLineFeedLine || isUtf8(); }
};

// Reads a list's bytes in pieces of any size, as they come from the file.
// The data ends at the first 1Ah, as the line reading ends it. A line too
// long for the program's texts fails every reading of the list anyway, so
// the scan stops there: a file of one endless line is not read to its end.
class ListFormScan {
 public:
  // With `wholeLinesAtOnce`, stretches of plain lines (below 80h, each
  // ended by CR LF) are passed over 64 bytes at a time; without, every
  // line is looked at on its own (for the tests that hold the two alike).
  explicit ListFormScan(bool wholeLinesAtOnce = true) : wholeLinesAtOnce_(wholeLinesAtOnce) {}
  void add(std::string_view bytes);
  bool finished() const { return finished_; }
  ListForm form() const;

 private:
  bool atLineStart() const { return lineLength_ == 0 && !afterCr_ && highPart_.empty(); }
  void addKept(std::string_view run);
  void addLineByte(std::uint8_t byte);
  void endLine();
  void noteLine(std::string_view fromFirstHighByte);

  // The line read so far from its first byte of 80h or more: what comes
  // before that byte has no say in whether the line decodes as UTF-8, but
  // its last byte tells whether the first character stands in a word.
  std::string highPart_;
  char beforeHighPart_ = '\0';
  long long lineNumber_ = 1;
  long long lineLength_ = 0;      // the bytes the line reading keeps
  std::size_t leadingBytes_ = 0;  // of the first three, those seen
  std::size_t bomBytes_ = 0;      // how much of a byte-order mark the list starts with
  bool afterCr_ = false;
  bool finished_ = false;
  bool wholeLinesAtOnce_;
  std::optional<long long> bareLineFeedLine_;
  std::optional<long long> firstUtf8Line_;  // the first line that counts for UTF-8
  long long forUtf8_ = 0;                   // characters that count for UTF-8
  long long againstUtf8_ = 0;               // characters and bytes that count against it
};

// The form of the file at a DOS path, read through the DOS file calls;
// nothing when it cannot be read.
std::optional<ListForm> listFormOfFile(DosFiles& files, const std::string& dosPath);

// The run's look at the list before anything is written: it reads
// ZKFILES.BBS once and raises 75 when the rewrite would damage it, so the
// run ends on the help screen with the list as it was.
void refuseListTheRewriteWouldDamage();

}  // namespace morval
