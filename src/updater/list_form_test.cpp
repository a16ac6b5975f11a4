#include "updater/list_form.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "services/text.h"
#include "support/morval_process.h"
#include "support/sample_list.h"
#include "test_doubles/fake_files.h"

namespace morval {
namespace {

using sample::replaceAll;
using sample::unixUpload;

using namespace std::string_literals;

struct FormCase {
  const char* name;
  std::string bytes;
  std::optional<long long> bareLineFeedLine;
  std::optional<long long> utf8Line;
  bool byteOrderMark = false;
};

std::vector<FormCase> formCases() {
  const std::string list = sample::list();  // code page 437, CR LF, 14 lines
  const std::string utf8List = cp437TextToUtf8(list);
  std::vector<std::string> lines = sample::listLines();
  // Code page 437 frames whose ends are valid UTF-8 pairs: ═╗ is CD BB, ═║
  // CD BA; and a line made only of such a pair (╔╗ is C9 BB).
  std::vector<std::string> art = lines;
  art[0] = "\xC9" + std::string(77, '\xCD') + "\xCD\xBB";
  art[3] = std::string(20, ' ') + "\xCD\xBA";
  art[5] = "   \xC9\xBB";
  std::string latinUtf8 = replaceAll(list, "a small file", "un petit fichier \xC3\xA9t\xC3\xA9");
  latinUtf8 = replaceAll(latinUtf8, "\xBA", "|");
  latinUtf8 = replaceAll(replaceAll(replaceAll(latinUtf8, "\xC9", "+"), "\xC8", "+"), "\xCD", "-");
  latinUtf8 = replaceAll(replaceAll(latinUtf8, "\xBB", "+"), "\xBC", "+");
  // The same frames in ASCII, without the letters.
  const std::string latinAscii = replaceAll(latinUtf8, "un petit fichier \xC3\xA9t\xC3\xA9", "x");
  return {
      {"code page 437 with CR LF", list, std::nullopt, std::nullopt},
      {"code page 437 art with pairs that are valid UTF-8", sample::crlf(art), std::nullopt,
       std::nullopt},
      {"uploads appended with LF",
       list + unixUpload("NEW1.ZIP", "1,234", "first") +
           unixUpload("NEW2.ZIP", "56,789", "second") + unixUpload("NEW3.ZIP", "999", "third"),
       15, std::nullopt},
      {"LF line ends throughout", replaceAll(list, "\r\n", "\n"), 1, std::nullopt},
      {"a lone LF inside a description", replaceAll(list, "a small file", "a small\nfile"), 13,
       std::nullopt},
      {"the last line ended by LF alone", list + "LAST.ZIP        1,000  01-01-94 last\n", 15,
       std::nullopt},
      // A CR alone ends a line; the rewrite gives it its LF.
      {"lines ended by a CR alone", replaceAll(list, "\r\n", "\r"), std::nullopt, std::nullopt},
      {"an empty line after every line (CR CR LF)", replaceAll(list, "\r\n", "\r\r\n"),
       std::nullopt, std::nullopt},
      // The line reading drops the NUL, and the LF after it stays in a line.
      {"a NUL between CR and LF", replaceAll(list, "a small file\r\n", "a small file\r\0\n"s), 14,
       std::nullopt},
      {"LF bytes after the end mark", list + "\x1A" + "garbage\nmore\n", std::nullopt,
       std::nullopt},
      {"UTF-8 box characters", utf8List, std::nullopt, 1},
      {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF" + list.substr(list.find("\r\n") + 2),
       std::nullopt, 1, true},
      {"UTF-8 letters only", latinUtf8, std::nullopt, 13},
      {"UTF-8 with a code page 437 upload appended",
       utf8List + "CAFE.ZIP        1,000  01-01-94 caf\x82\r\n", std::nullopt, 1},
      {"UTF-8 with LF line ends", replaceAll(utf8List, "\r\n", "\n"), 1, 1},
      // Overlong forms and surrogates do not decode: code page 437 that
      // happens to hold them is no UTF-8.
      {"bytes that only look like UTF-8",
       replaceAll(replaceAll(latinUtf8, "\xC3\xA9t\xC3\xA9", "\xC0\xAF"), "ARJ archiver",
                  "ARJ \xED\xA0\x80"),
       std::nullopt, std::nullopt},
      // Art pairs that are valid UTF-8 on a list whose header is plain
      // ASCII: ─┐ (U+013F), ═╗, ═║.
      {"an ASCII header and one line that ends in art pairs",
       latinAscii + "Uploads \xC4\xBF\r\n" + "   \xCD\xBB  \xCD\xBA\r\n", std::nullopt,
       std::nullopt},
      // ├┤ spells ô standing alone; é inside a word is a letter.
      {"a pair that spells a letter standing alone", latinAscii + "  \xC3\xB4  \r\n", std::nullopt,
       std::nullopt},
      {"a letter inside a word", latinAscii + "caf\xC3\xA9 au lait\r\n", std::nullopt, 15},
      // The high bytes of a line decode only together with the plain bytes
      // between them: ─ │ and Γ ö é (E2 94 82 alone is │).
      {"high bytes that decode only without the blanks between them (─ │)",
       latinAscii + "\xC4 \xB3\r\n", std::nullopt, std::nullopt},
      {"high bytes that decode only without the blanks between them (Γ ö é)",
       latinAscii + "\xE2 \x94 \x82\r\n", std::nullopt, std::nullopt},
      // Words of Greek or Cyrillic letters are text; two such letters that
      // art pairs spell (╨╜╤Ç is нр) are not.
      {"a word of Cyrillic letters", latinAscii + "\xD0\xA4\xD0\xB0\xD0\xB9\xD0\xBB\r\n",
       std::nullopt, 15},
      {"two Cyrillic letters that art pairs spell", latinAscii + "  \xD0\xBD\xD1\x80  \r\n",
       std::nullopt, std::nullopt},
      {"a Greek word starting with the first Greek letter (U+0370)",
       latinAscii + "\xCD\xB0\xCE\xB1\xCE\xB2\r\n", std::nullopt, 15},
      {"a Cyrillic word ending in the last Cyrillic letter (U+04FF)",
       latinAscii + "\xD0\xA4\xD0\xB0\xD3\xBF\r\n", std::nullopt, 15},
      // Each high byte of a line that does not decode weighs against, and a
      // tie is no UTF-8: ── against café naïve Été, ─ against café.
      {"two box characters against four high bytes",
       latinAscii + "\xE2\x94\x80\xE2\x94\x80\r\ncaf\x82 na\x8Bve \x90t\x82\r\n", std::nullopt,
       std::nullopt},
      {"one box character against one high byte", latinAscii + "\xE2\x94\x80\r\ncaf\x82\r\n",
       std::nullopt, std::nullopt},
      {"UTF-8 only in a last line without a line end", latinAscii + "caf\xC3\xA9", std::nullopt,
       15},
      // The box and block characters run from U+2500 to U+259F; U+24FF and
      // U+25A1 are no characters of code page 437.
      {"the first box character", latinAscii + "\xE2\x94\x80\r\n", std::nullopt, 15},
      {"the last box character", latinAscii + "\xE2\x96\x9F\r\n", std::nullopt, 15},
      {"characters just outside the box range", latinAscii + "\xE2\x93\xBF\r\n\xE2\x96\xA1\r\n",
       std::nullopt, std::nullopt},
      {"a line as long as the longest text does not end the look",
       latinAscii + std::string(text::kMaxLength, 'x') + "\r\ncaf\xC3\xA9\r\n", std::nullopt, 16},
      {"a line too long for a text ends the look",
       sample::crlf(std::vector<std::string>{std::string(40000, 'x')}) + "after\n", std::nullopt,
       std::nullopt},
  };
}

ListForm formOf(const std::string& bytes, std::size_t piece, bool wholeLinesAtOnce = true) {
  ListFormScan scan(wholeLinesAtOnce);
  for (std::size_t at = 0; at < bytes.size() && !scan.finished(); at += piece)
    scan.add(std::string_view(bytes).substr(at, piece));
  return scan.form();
}

// Stretches of plain lines passed over at once tell what looking at each
// line tells: the cases above, each behind plain lines that fill words to
// every offset, and with lines long enough for the limit of a text.
TEST(ListFormTest, PlainLinesAtOnceTellWhatEachLineTells) {
  std::vector<std::string> bytesOfCases;
  for (const FormCase& c : formCases()) bytesOfCases.push_back(c.bytes);
  bytesOfCases.push_back(std::string(32765, 'x') + "\r\n" + std::string(32766, 'y') + "\r\n\n");
  bytesOfCases.push_back(std::string(32767, 'x') + "\r\n" + std::string(32768, 'y') + "\r\n\n");
  for (std::size_t c = 0; c < bytesOfCases.size(); ++c) {
    for (std::size_t offset = 0; offset < 70; offset += 3) {
      std::string plain = offset == 0 ? "" : std::string(offset - 1, 'p') + "\r";
      for (int i = 0; i < 3; ++i) plain += "\n" + std::string(20 + i * 17, 'q') + "\r";
      std::string bytes = plain + "\n" + bytesOfCases[c];
      for (std::size_t piece : {bytes.size() + 1, std::size_t{64}, std::size_t{100}}) {
        SCOPED_TRACE("case " + std::to_string(c) + ", offset " + std::to_string(offset) +
                     ", pieces of " + std::to_string(piece));
        ListForm atOnce = formOf(bytes, piece);
        ListForm eachLine = formOf(bytes, piece, false);
        EXPECT_EQ(atOnce.bareLineFeedLine, eachLine.bareLineFeedLine);
        EXPECT_EQ(atOnce.utf8Line, eachLine.utf8Line);
        EXPECT_EQ(atOnce.byteOrderMark, eachLine.byteOrderMark);
      }
    }
  }
}

TEST(ListFormTest, TellsTheFormsTheRewriteWouldDamage) {
  for (const FormCase& c : formCases()) {
    // Whole, and in pieces that split every CR LF and character somewhere.
    for (std::size_t piece : {c.bytes.size() + 1, std::size_t{1}, std::size_t{7}}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
      ListForm form = formOf(c.bytes, piece);
      EXPECT_EQ(form.bareLineFeedLine, c.bareLineFeedLine);
      EXPECT_EQ(form.utf8Line, c.utf8Line);
      EXPECT_EQ(form.byteOrderMark, c.byteOrderMark);
      EXPECT_EQ(form.damagedByRewrite(), c.bareLineFeedLine || c.utf8Line);
    }
  }
}

// Lines of code page 437 as boards draw and write them, made from a fixed
// seed: frames of every width (down to two corners side by side), framed
// text, text that ends in a pair of box characters or holds one between
// blanks, shades and blocks, and words with accented letters and the
// symbols text keeps next to a number. Every line holds a byte of 80h or
// more.
class Cp437Lines {
 public:
  std::string next() {
    switch (pick(6)) {
      case 0:
        return indent() + frame();
      case 1:
        return sideLine();
      case 2:
        return words(1 + pick(4)) + " " + boxPair();
      case 3:
        return indent() + boxPair() + std::string(pick(3), ' ') + (pick(2) ? boxPair() : "");
      case 4:
        return indent() + shades();
      default:
        return accentedText();
    }
  }

 private:
  std::size_t pick(std::size_t n) {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::size_t>(state_ >> 33) % n;
  }
  char from(std::string_view bytes) { return bytes[pick(bytes.size())]; }

  std::string indent() { return std::string(pick(2) ? pick(30) : 0, ' '); }

  // A pair whose first byte leads two-byte UTF-8 (every box or block
  // character from C2h to DFh) and whose second follows one (the shades
  // and box characters from B0h to BFh): ─┐, ═╗, ═║, ╔╗, ├┤ ...
  std::string boxPair() {
    char lead = static_cast<char>(0xC2 + pick(0xDF - 0xC2 + 1));
    char follow = static_cast<char>(0xB0 + pick(0x10));
    return {lead, follow};
  }

  std::string frame() {
    bool doubled = pick(2) != 0;
    std::string left = doubled ? "\xC9\xC8\xCC\xD5\xD4\xC6" : "\xDA\xC0\xC3\xD6\xD3\xC7\xC2";
    std::string right = doubled ? "\xBB\xBC\xB9\xB8\xBE\xB5" : "\xBF\xD9\xB4\xB7\xBD\xB6\xC1";
    return std::string(1, from(left)) + std::string(pick(79), doubled ? '\xCD' : '\xC4') +
           from(right);
  }

  std::string sideLine() {
    char side = from("\xBA\xB3");
    std::string line = std::string(1, side) + " " + (pick(2) ? accentedText() : words(3)) + " ";
    line.resize(std::max<std::size_t>(line.size(), 40 + pick(39)), ' ');
    return line + side;
  }

  std::string shades() {
    std::string line;
    for (std::size_t n = 1 + pick(20); n > 0; --n) {
      line += from("\xB0\xB1\xB2\xDB\xDC\xDF\xDD\xDE");
      if (pick(4) == 0) line += ' ';
    }
    return line;
  }

  std::string words(std::size_t count) {
    static const char* const kWords[] = {"Uploads", "new",   "files", "ZIP",  "of",  "the",
                                         "week",    "Sysop", "BBS",   "v2.1", "1994"};
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += (i ? " " : "") + std::string(kWords[pick(11)]);
    return text;
  }

  // Words with the letters of code page 437, and its symbols next to a
  // number: café, Müller, naïve, 2½, 50°C, ±5%, µF, π·r², ≥10.
  std::string accentedText() {
    static const char* const kAccented[] = {"caf\x82",
                                            "M\x81ller",
                                            "na\x8Bve",
                                            "Espa\xA4"
                                            "a",
                                            "r\x93le",
                                            "Fran\x87"
                                            "ais",
                                            "\x90t\x82",
                                            "gro\xE1",
                                            "\x8E"
                                            "rger",
                                            "\xA8Qu\x82?",
                                            "2\xAB",
                                            "50\xF8"
                                            "C",
                                            "\xF1"
                                            "5%",
                                            "10\xE6"
                                            "F",
                                            "\xE3\xFAr\xFD",
                                            "\xF2"
                                            "10",
                                            "\x9C"
                                            "5",
                                            "3\xF6"
                                            "4",
                                            "\xAE"
                                            "Neu\xAF",
                                            "\xE4x"};
    std::string text = words(pick(3));
    for (std::size_t n = 1 + pick(3); n > 0; --n)
      text += (text.empty() ? "" : " ") + std::string(kAccented[pick(20)]);
    return text + (pick(2) ? " " + words(1 + pick(2)) : "");
  }

  std::uint64_t state_ = 437;
};

bool takenForUtf8(const std::string& list) { return formOf(list, list.size() + 1).isUtf8(); }

// Each line is a list of its own after a header of plain ASCII, so that
// nothing else in the list has a say: none of the code page 437 lines is
// taken for UTF-8, and every one of their UTF-8 forms (each byte as its
// glyph, as iconv -f cp437 -t utf-8 gives them) is; and so are the lists
// the tests run.
TEST(ListFormTest, NoCodePage437LineIsTakenForUtf8AndEveryUtf8FormIs) {
  const std::string header = sample::crlf({"Files of the week", "-----------------"});
  constexpr int kLines = 120000;
  Cp437Lines lines;
  int validUtf8 = 0, refused = 0, missed = 0;
  std::string firstRefused, firstMissed;
  for (int i = 0; i < kLines; ++i) {
    std::string line = lines.next();
    if (decodeUtf8(line)) ++validUtf8;
    if (takenForUtf8(header + line + "\r\n") && refused++ == 0) firstRefused = line;
    if (!takenForUtf8(header + cp437TextToUtf8(line) + "\r\n") && missed++ == 0) firstMissed = line;
  }
  EXPECT_EQ(refused, 0) << "first: " << firstRefused;
  EXPECT_EQ(missed, 0) << "first: " << cp437TextToUtf8(firstMissed);
  // The corpus is worth its name only if many of its lines are valid UTF-8.
  EXPECT_GT(validUtf8, kLines / 10) << validUtf8;
  RecordProperty("validUtf8Lines", validUtf8);

  const std::vector<std::string> lists = {sample::list(), sample::bigList(40),
                                          sample::updatedList(),
                                          e2e::sourceFile("examples/area/ZKFILES.BBS"),
                                          e2e::sourceFile("examples/expected/ZKFILES.BBS")};
  for (const std::string& list : lists) {
    ASSERT_FALSE(list.empty());
    EXPECT_FALSE(takenForUtf8(list)) << list.substr(0, 200);
    EXPECT_TRUE(takenForUtf8(cp437TextToUtf8(list))) << list.substr(0, 200);
  }
}

TEST(ListFormTest, AFileIsReadThroughTheDosCalls) {
  FakeFiles files;
  files.putFile("C:\\ZKFILES.BBS", replaceAll(sample::list(), "\r\n", "\n"));
  std::optional<ListForm> form = listFormOfFile(files, "C:\\ZKFILES.BBS");
  ASSERT_TRUE(form);
  EXPECT_EQ(form->bareLineFeedLine, 1);
  EXPECT_FALSE(listFormOfFile(files, "C:\\NOSUCH.BBS"));
}

}  // namespace
}  // namespace morval
