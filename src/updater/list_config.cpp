// The configuration file MORVAL.CFG: found from the command line, seven
// values read in a fixed order, then normalised into a ListConfig.
#include "updater/list_config.h"

#include "services/dos_commands.h"
#include "services/seq_file.h"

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
  openInput(locateConfig(), kConfigChannel);
  config.leftGraphic = readLine(kConfigChannel);
  config.rightGraphic = readLine(kConfigChannel);
  config.infoLineNumber = readNumber(kConfigChannel, NumberKind::Single).single;
  config.stripBlankLines = readLine(kConfigChannel);
  config.stripDateZero = readLine(kConfigChannel);
  config.lineLength = readNumber(kConfigChannel, NumberKind::Int16).int16;
  config.addUpdateDate = readLine(kConfigChannel);
  close(kConfigChannel);
  normaliseConfig(config);
  return config;
}

}  // namespace morval
