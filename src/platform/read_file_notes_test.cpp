#include "platform/read_file_notes.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace morval {
namespace {

const std::string kList = "/area/ZKFILES.BBS";
const FileLook kRead{8, 1234, 5000, 111, 222};

FileLook with(FileLook look, void (*change)(FileLook&)) {
  change(look);
  return look;
}

// A list read to its end: only the very look the run noted lets a copy over it.
TEST(ReadFileNotes, ACopyIsMadeOnlyOverTheFileAsTheRunReadIt) {
  struct Case {
    const char* name;
    std::optional<FileLook> onName;
    std::vector<FileLook> onHandles;
    bool unchanged;
  };
  const Case cases[] = {
      {"as read", kRead, {}, true},
      {"as read, on a handle too", kRead, {kRead}, true},
      {"renamed into place", with(kRead, [](FileLook& l) { l.file = 99; }), {}, false},
      {"on another disk", with(kRead, [](FileLook& l) { l.volume = 9; }), {}, false},
      {"appended", with(kRead, [](FileLook& l) { l.size += 60; }), {}, false},
      {"rewritten, same size", with(kRead, [](FileLook& l) { l.written += 1; }), {}, false},
      {"its state changed", with(kRead, [](FileLook& l) { l.changed += 1; }), {}, false},
      {"gone", std::nullopt, {}, false},
      {"written through a handle", kRead, {with(kRead, [](FileLook& l) { l.size += 60; })}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReadFileNotes notes;
    notes.opened(kList, kRead);
    notes.reached(kRead, kRead.size);
    EXPECT_EQ(notes.unchanged(kList, c.onName, c.onHandles), c.unchanged);
  }
}

TEST(ReadFileNotes, TheFirstOpenCountsAndReadsMustReachTheEnd) {
  ReadFileNotes notes;
  EXPECT_TRUE(notes.unchanged(kList, std::nullopt, {}));  // never read: nothing to keep
  notes.opened(kList, kRead);
  FileLook later = with(kRead, [](FileLook& l) { l.size += 60; });
  notes.opened(kList, later);  // a second pass's open notes nothing new
  EXPECT_FALSE(notes.unchanged(kList, later, {}));

  notes.reached(kRead, 4999);
  EXPECT_FALSE(notes.unchanged(kList, kRead, {}));                    // one byte never read
  notes.reached(with(kRead, [](FileLook& l) { l.file = 7; }), 5000);  // another file's read
  EXPECT_FALSE(notes.unchanged(kList, kRead, {}));
  notes.reached(kRead, 5000);
  EXPECT_TRUE(notes.unchanged(kList, kRead, {}));
  notes.reached(kRead, 10);  // a second pass's first block: the furthest read stays
  EXPECT_TRUE(notes.unchanged(kList, kRead, {}));
  EXPECT_TRUE(notes.unchanged("/area/OTHER.BBS", std::nullopt, {}));

  notes.forget(kList);  // the run writes the name itself
  EXPECT_TRUE(notes.unchanged(kList, later, {}));
}

// The run's own copy is the list now; what it wrote counts as read, and a
// change after it is seen as any other.
TEST(ReadFileNotes, TheNoteFollowsTheRunsOwnCopy) {
  ReadFileNotes notes;
  notes.opened(kList, kRead);
  notes.reached(kRead, kRead.size);
  const FileLook copy{8, 4321, 4800, 333, 444};
  notes.replaced(kList, copy, copy.size);
  EXPECT_TRUE(notes.unchanged(kList, copy, {}));
  EXPECT_FALSE(notes.unchanged(kList, kRead, {}));
  EXPECT_FALSE(notes.unchanged(kList, with(copy, [](FileLook& l) { l.size += 60; }), {}));

  // Bytes that came in before the look after the rename must still be read.
  FileLook grown = with(copy, [](FileLook& l) { l.size += 60; });
  notes.replaced(kList, grown, copy.size);
  EXPECT_FALSE(notes.unchanged(kList, grown, {}));
  notes.reached(grown, grown.size);
  EXPECT_TRUE(notes.unchanged(kList, grown, {}));

  // A name that led elsewhere right after the rename takes no copy more.
  notes.replaced(kList, std::nullopt, copy.size);
  EXPECT_FALSE(notes.unchanged(kList, copy, {}));

  // A copy over a name the run never read notes nothing.
  notes.replaced("/area/NEW.BBS", copy, copy.size);
  EXPECT_TRUE(notes.unchanged("/area/NEW.BBS", std::nullopt, {}));
}

}  // namespace
}  // namespace morval
