// The configuration file MORVAL.CFG: found from the command line, seven
// values read in a fixed order, then normalised into a ListConfig.
#include "updater/list_config.h"

#include <string>

#include "platform/cp437.h"
#include "platform/dos_names.h"
#include "services/dos_commands.h"
#include "services/operator_notes.h"
#include "services/seq_file.h"
#include "updater/step_notes.h"

namespace morval {

namespace {

constexpr int kConfigChannel = 1;
constexpr int kMinimumLineLength = 56;

// The frame texts lose their outer blanks; a left frame of nothing would
// shift the info line, so it becomes one blank.
void normaliseConfig(ListConfig& config) {
  config.leftGraphic = trimBoth(config.leftGraphic);
  if (config.leftGraphic.empty()) config.leftGraphic = text(" ");
  config.rightGraphic = trimBoth(config.rightGraphic);
  if (config.lineLength < kMinimumLineLength) config.lineLength = kMinimumLineLength;
  config.addUpdateDate = trimBoth(config.addUpdateDate);
}

std::string quoted(std::string_view cp437) { return "\"" + cp437TextToUtf8(cp437) + "\""; }

// The line a numeric item was read from, as far as the file's current block
// holds it.
std::string_view lineAroundPosition(const SeqFile& file) {
  auto isLineEnd = [](std::uint8_t b) { return b == '\r' || b == '\n'; };
  std::size_t start = file.position;
  while (start > 0 && !isLineEnd(file.buffer[start - 1])) --start;
  std::size_t end = file.position;
  while (end < file.count && !isLineEnd(file.buffer[end])) ++end;
  return {reinterpret_cast<const char*>(file.buffer.data()) + start, end - start};
}

// A numeric item ends its line when the byte taken last was the line's CR
// or LF (or the data ended). Otherwise the rest of the line is read as the
// next value, and every value after it one line early: said once, since
// the run goes on with the shifted values. Returns whether it shifted.
bool warnIfShifted(int fileLine) {
  const SeqFile* file = openFileOn(kConfigChannel);
  if (file == nullptr || file->position == 0) return false;
  std::uint8_t last = file->buffer[file->position - 1];
  if (last == '\r' || last == '\n' || (file->position >= file->count && !file->moreData))
    return false;
  warnOperator("MORVAL.CFG line " + std::to_string(fileLine) + " holds " +
               quoted(lineAroundPosition(*file)) +
               ", a number followed by text: the text is taken as the next value and every later "
               "value is read from the line above its own; each value must stand alone on its "
               "line");
  return true;
}

// Frame texts are code page 437 bytes; one saved as UTF-8 reaches the info
// line as two or three code page 437 characters per glyph.
void warnIfUtf8(const text& frame, int fileLine) {
  std::optional<std::u32string> decoded = decodeUtf8(frame.bytes());
  if (!decoded || decoded->size() == frame.bytes().size()) return;
  std::string meant;
  for (char32_t c : *decoded) {
    std::optional<std::uint8_t> byte = unicodeToCp437(c);
    if (!byte) return;  // not a text code page 437 could hold anyway
    meant += static_cast<char>(*byte);
  }
  warnOperator("MORVAL.CFG line " + std::to_string(fileLine) + " holds the frame text " +
               quoted(meant) + " in UTF-8; the info line shows its bytes as " +
               quoted(frame.bytes()) + "; save MORVAL.CFG in code page 437");
}

void warnIfRaised(std::int16_t width, int fileLine) {
  if (width >= kMinimumLineLength) return;
  warnOperator("MORVAL.CFG line " + std::to_string(fileLine) + " gives a width of " +
               std::to_string(width) + ", below the least of 56; the info line is 56 wide");
}

// An editor's byte-order mark before line 1 is no part of the frame text:
// left in, it would reach the info line as three code page 437 characters.
void dropByteOrderMark(text& firstLine) {
  const text mark("\xEF\xBB\xBF");
  if (midText(firstLine, 1, 3) != mark) return;
  firstLine = midText(firstLine, 4, firstLine.length());
  warnOperator(
      "MORVAL.CFG begins with a UTF-8 byte-order mark; it is left out of the info line; save "
      "MORVAL.CFG in code page 437 without one");
}

// Only the value itself counts: a lower-case letter or one followed by
// blanks or Tabs is another value, as the DOS program read it.
void warnIfNearlyYesOrNo(const text& value, int fileLine) {
  std::string meant(value.bytes());
  std::size_t start = meant.find_first_not_of(" \t");
  meant = start == std::string::npos
              ? ""
              : meant.substr(start, meant.find_last_not_of(" \t") - start + 1);
  for (char& c : meant) c = upperDosLetter(c);
  if ((meant != "Y" && meant != "N") || value.bytes() == meant) return;
  warnOperator("MORVAL.CFG line " + std::to_string(fileLine) + " holds " + quoted(value.bytes()) +
               ", which is not read as " + meant +
               ": only a capital Y or N alone on its line counts, as the DOS program read it");
}

// Only blanks come off a frame text; a Tab stays in the info line.
void warnIfTab(const text& frame, int fileLine) {
  if (frame.bytes().find('\t') == std::string_view::npos) return;
  warnOperator("MORVAL.CFG line " + std::to_string(fileLine) +
               " holds a Tab, which the info line keeps as it is; only blanks are trimmed off a "
               "frame text");
}

}  // namespace

// Only the ways of naming drive C's root are rewritten; any other
// directory gets its separator appended as typed, so "D:\" becomes "D:\\".
text locateConfig() {
  text path;
  path = trimBoth(commandTail()) + text("\\");
  if (path == text("C:\\\\") || path == text("C\\") || path == text("\\")) path = text("C:\\");
  path = path + text("MORVAL.CFG");
  return path;
}

// Values 3 and 6 are numeric items: whatever follows the number on its
// line is left for the next read, so a comment there shifts every later
// value by one line.
ListConfig readConfig() {
  ListConfig config;
  text path = locateConfig();
  noteStep(StepNote{RunStep::readingConfig, std::string(path.bytes())});
  openInput(path, kConfigChannel);
  config.leftGraphic = readLine(kConfigChannel);
  dropByteOrderMark(config.leftGraphic);
  config.rightGraphic = readLine(kConfigChannel);
  config.infoLineNumber = readNumber(kConfigChannel, NumberKind::Single).single;
  bool shifted = warnIfShifted(3);
  int widthLine = shifted ? 5 : 6;
  config.stripBlankLines = readLine(kConfigChannel);
  config.stripDateZero = readLine(kConfigChannel);
  config.lineLength = readNumber(kConfigChannel, NumberKind::Int16).int16;
  shifted = warnIfShifted(widthLine) || shifted;
  config.addUpdateDate = readLine(kConfigChannel);
  close(kConfigChannel);
  warnIfUtf8(config.leftGraphic, 1);
  warnIfUtf8(config.rightGraphic, 2);
  warnIfRaised(config.lineLength, widthLine);
  warnIfTab(config.leftGraphic, 1);
  warnIfTab(config.rightGraphic, 2);
  normaliseConfig(config);
  if (!shifted) {  // a shifted value has its own warning
    warnIfNearlyYesOrNo(config.stripBlankLines, 4);
    warnIfNearlyYesOrNo(config.stripDateZero, 5);
    warnIfNearlyYesOrNo(config.addUpdateDate, 7);
  }
  return config;
}

}  // namespace morval
