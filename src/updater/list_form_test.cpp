#include "updater/list_form.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/cp437.h"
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
      {"a line too long for a text ends the look",
       sample::crlf(std::vector<std::string>{std::string(40000, 'x')}) + "after\n", std::nullopt,
       std::nullopt},
  };
}

ListForm formOf(const std::string& bytes, std::size_t piece) {
  ListFormScan scan;
  for (std::size_t at = 0; at < bytes.size() && !scan.finished(); at += piece)
    scan.add(std::string_view(bytes).substr(at, piece));
  return scan.form();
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
