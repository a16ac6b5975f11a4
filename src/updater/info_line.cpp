// The info text ("Dirrectory Contains ... Bytes In ... Files.") and the
// info line: the text framed to the configured width.
#include "updater/info_line.h"

#include <string>

#include "services/dos_commands.h"
#include "services/number_text.h"

namespace morval {

namespace {

// Code page 437: AFh is the opening guillemet, AEh the closing one.
#define OPEN_QUOTE "\xAF"
#define CLOSE_QUOTE "\xAE"

// The spelling "Dirrectory" is what users' lists already carry.
constexpr const char* kOpening = "  " OPEN_QUOTE "Dirrectory Contains ";
constexpr const char* kMiddle = " Bytes In";
constexpr const char* kClosing = " Files." CLOSE_QUOTE " ";
constexpr const char* kDatedClosing = " Files. Updated ";

// mm/dd/yy from the date text mm-dd-yyyy.
text datePiece() {
  text today;
  today = todayText();
  text piece;
  piece = midText(today, 1, 2) + text("/") + midText(today, 4, 2) + text("/") +
          midText(today, 9, 2) + text(CLOSE_QUOTE);
  return piece;
}

}  // namespace

// Separators go in every three digits left of the point, but never right
// after the leading blank or minus sign (hence i >= 3).
text groupThousands(const text& number) {
  text grouped;
  grouped = number;
  int point = findText(grouped, text("."));
  if (point == 0) point = textLength(grouped) + 1;
  if (point > 4) {
    for (int i = point - 3; i >= 3; i -= 3) {
      grouped = leftText(grouped, i - 1) + text(",") + midText(grouped, i, 32767);
    }
  }
  return trimLeft(grouped);
}

// The blank that starts a number's display text, then every digit: what a
// single shows for every count below 10,000,000, and beyond that the
// count itself rather than a rounded 1E+07.
text countText(long long entries) { return text(" " + std::to_string(entries)); }

text composeInfoText(const ListTotals& totals, const ListConfig& config) {
  text bytes;
  bytes = groupThousands(formatDouble(totals.totalBytes));
  text count;
  count = countText(totals.entryCount);
  text closing;
  text date;
  if (config.addUpdateDate == text("Y")) {
    date = datePiece();
    closing = text(kDatedClosing);
  } else {
    closing = text(kClosing);
  }
  return text(kOpening) + bytes + text(kMiddle) + count + closing + date;
}

// The body is exactly lineLength - 4 characters, cut or padded with
// blanks; the frame texts stand outside it, so a longer frame makes a
// longer line.
text frameInfoLine(const text& infoText, const ListConfig& config) {
  int width = config.lineLength - 4;
  text body;
  body = leftText(trimLeft(infoText) + spaces(width), width);
  return config.leftGraphic + text("  ") + body + config.rightGraphic;
}

}  // namespace morval
