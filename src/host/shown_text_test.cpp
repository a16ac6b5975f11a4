#include "host/shown_text.h"

#include <gtest/gtest.h>

namespace morval {
namespace {

TEST(ShownText, ControlCharactersAreEscapedElsewhereAndQuestionMarksOnATerminal) {
  const struct {
    const char* text;
    const char* elsewhere;
    const char* onTerminal;
  } cases[] = {
      {"C:\\AREA\\ZKFILES.BBS", "C:\\AREA\\ZKFILES.BBS", "C:\\AREA\\ZKFILES.BBS"},
      {"A\x1b[2JB.ZIP", "A\\033[2JB.ZIP", "A?[2JB.ZIP"},
      {"FAKE\rmorval: done\n", "FAKE\\rmorval: done\\n", "FAKE?morval: done?"},
      {"TAB\tBELL\a\x7f\x01", "TAB\\tBELL\\a\\177\\001", "TAB?BELL???"},
      {"CSI\xc2\x9b"
       "2J",
       "CSI\\302\\2332J", "CSI?2J"},
      {"K\xc3\x84SE \xe2\x95\x90", "K\xc3\x84SE \xe2\x95\x90", "K\xc3\x84SE \xe2\x95\x90"},
      // The C1 controls run from U+0080 to U+009F; U+00A0 is a letter's.
      {"\xc2\x80\xc2\x9f\xc2\xa0", "\\302\\200\\302\\237\xc2\xa0", "??\xc2\xa0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(withControlsShown(c.text, false), c.elsewhere) << c.text;
    EXPECT_EQ(withControlsShown(c.text, true), c.onTerminal) << c.text;
  }
}

}  // namespace
}  // namespace morval
