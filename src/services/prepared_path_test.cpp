/*
 * Checks preparePath on a fake machine, comparing each typed name with the full path or the error
 * number it must give. One table covers drives, dot parts, 8.3 cutting and length; a loop then
 * tries forbidden characters.
 */
#include "services/prepared_path.h"

#include <gtest/gtest.h>

#include <string>

#include "support/fake_runtime.h"
#include "support/raised_error.h"

namespace morval {
namespace {

struct PathCase {
  std::string name;
  std::string prepared;  // or "#" and the error
};

TEST(PreparedPathTest, NamesArePreparedToFullPaths) {
  FakeRuntime machine;
  std::string deep = "\\";
  for (int i = 0; i < 14; ++i) deep += "AAAAAAAA\\";  // C: and this: 129 characters
  // In "abcdefghi.j" the ninth letter already puts a dot in, so the typed dot is a second one and
  // raises 64. "Q:X" needs the drive's current directory and gives 68, while "Q:\\X" starts at the
  // root and never asks for it.
  const PathCase cases[] = {
      {"file.txt", "C:\\WORK\\SUB\\FILE.TXT"},
      {"\\Root.Txt", "C:\\ROOT.TXT"},
      {"/a/b", "C:/A/B"},
      {"a/b\\c", "C:\\WORK\\SUB\\A/B\\C"},
      {"a\\\\b", "C:\\WORK\\SUB\\A\\\\B"},
      {"d:x", "D:\\X"},
      {"D:\\x", "D:\\X"},
      {"D:", "D:\\"},
      {"C:", "C:\\WORK\\SUB\\"},
      {"Q:\\X", "Q:\\X"},
      {"Q:X", "#68"},
      {".\\x", "C:\\WORK\\SUB\\X"},
      {"..\\x", "C:\\WORK\\X"},
      {"..\\..\\x", "C:\\X"},
      {"..\\..\\..\\x", "#64"},
      {"\\..", "#64"},
      {"\\a\\.\\b", "C:\\A\\B"},
      {"\\a\\b\\..\\c", "C:\\A\\C"},
      {"\\a\\..", "C:\\"},
      {"\\a\\.", "C:\\A\\"},
      {"/a/../b", "C:/B"},     // the typed separators stay
      {"\\\\..\\x", "C:\\X"},  // ".." takes an empty part along
      {"a\\\\..\\b", "C:\\WORK\\SUB\\A\\B"},
      {"abcdefghij", "C:\\WORK\\SUB\\ABCDEFGH.IJ"},
      {"abcdefghijklm", "C:\\WORK\\SUB\\ABCDEFGH.IJK"},
      {"longdirname\\x", "C:\\WORK\\SUB\\LONGDIRN.AME\\X"},
      {"abcdefghi.j", "#64"},
      {"a.bcdef", "C:\\WORK\\SUB\\A.BCD"},
      {"a.b.c", "#64"},
      {"...", "#64"},
      {".a", "#64"},
      {"..a", "#64"},
      {"a b\xE9\x81", "C:\\WORK\\SUB\\A B\xE9\x81"},
      {"*.t?t", "C:\\WORK\\SUB\\*.T?T"},
      {"a\x1F", "#64"},
      {deep, "C:" + deep},
      {deep + "B", "#64"},
      {deep + "..\\B", "#64"},  // once too long, shortening does not help
  };
  // Given without outer separators, since the prefix adds them on both sides.
  machine.files.setCurrentDirectory('C', "WORK\\SUB");
  machine.files.addDrive('D');
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string prepared;
    // The bytes are copied out while the temporary text is still alive; after an error the string
    // stays empty.
    int error = errorOf([&] { prepared = std::string(preparePath(text(c.name)).bytes()); });
    EXPECT_EQ(error == 0 ? prepared : "#" + std::to_string(error), c.prepared);
  }
  // Two letters stand in front because "a:" would be read as a drive, while in "ab:" the colon
  // reaches the character check.
  for (char forbidden : std::string("\"+,:;<=>[]|")) {
    SCOPED_TRACE(std::string(1, forbidden));
    EXPECT_EQ(errorOf([&] { preparePath(text(std::string("ab") + forbidden)); }), 64);
  }
}

}  // namespace
}  // namespace morval
