#include "platform/pc_video.h"

#include <gtest/gtest.h>

#include <string>

namespace morval {
namespace {

// Writes text into a row of the active page, each cell in the attribute.
void poke(PcVideo& video, int row, const std::string& chars, std::uint8_t attribute = 0x07) {
  for (int column = 0; column < static_cast<int>(chars.size()); ++column) {
    int offset = video.cellOffset(video.displayedPage(), row, column);
    video.memory()[offset] = static_cast<std::uint8_t>(chars[column]);
    video.memory()[offset + 1] = attribute;
  }
}

std::string blanks(int n) { return std::string(n, ' '); }

TEST(PcVideoTest, ModesGiveSizeSegmentPagesAndBlankMemory) {
  struct Case {
    Adapter adapter;
    std::uint8_t mode;
    int rows;
    int columns;
    std::uint16_t segment;
    int pageBytes;
    int lastPage;
  };
  const Case cases[] = {
      {Adapter::Cga, 0, 25, 40, 0xB800, 2048, 7},      {Adapter::Vga, 1, 25, 40, 0xB800, 2048, 7},
      {Adapter::Cga, 3, 25, 80, 0xB800, 4096, 3},      {Adapter::Ega64, 2, 25, 80, 0xB800, 4096, 3},
      {Adapter::Ega, 3, 25, 80, 0xB800, 4096, 7},      {Adapter::Mcga, 3, 25, 80, 0xB800, 4096, 7},
      {Adapter::Vga, 3, 25, 80, 0xB800, 4096, 7},      {Adapter::Mda, 7, 25, 80, 0xB000, 4096, 0},
      {Adapter::Hercules, 7, 25, 80, 0xB000, 4096, 0}, {Adapter::Ega64, 7, 25, 80, 0xB000, 4096, 3},
      {Adapter::Ega, 7, 25, 80, 0xB000, 4096, 7},      {Adapter::Vga, 7, 25, 80, 0xB000, 4096, 7},
      {Adapter::Ega, 3, 43, 80, 0xB800, 7136, 3},      {Adapter::Ega64, 3, 43, 80, 0xB800, 7136, 1},
      {Adapter::Vga, 3, 50, 80, 0xB800, 8256, 3},      {Adapter::Ega, 1, 43, 40, 0xB800, 3696, 7},
      {Adapter::Ega64, 1, 43, 40, 0xB800, 3696, 3},    {Adapter::Vga, 1, 50, 40, 0xB800, 4256, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << " rows " << c.rows);
    PcVideo video(c.adapter, c.mode, c.rows);
    EXPECT_EQ(video.columns(), c.columns);
    EXPECT_EQ(video.rows(), c.rows);
    EXPECT_EQ(video.segmentAddress(), c.segment);
    EXPECT_EQ(video.pageBytes(), c.pageBytes);
    EXPECT_EQ(video.lastPage(), c.lastPage);
    // Every page the mode offers lies inside the segment.
    EXPECT_LE(c.lastPage * c.pageBytes + c.columns * c.rows * 2, PcVideo::kSegmentBytes);
    EXPECT_EQ(video.charAt(c.lastPage, c.rows - 1, c.columns - 1), ' ');
    EXPECT_EQ(video.attributeAt(c.lastPage, c.rows - 1, c.columns - 1), 0x07);
  }
}

TEST(PcVideoTest, RowReportAndTextModesPerAdapter) {
  EXPECT_FALSE(PcVideo(Adapter::Mda, 7).reportsRows());
  EXPECT_FALSE(PcVideo(Adapter::Hercules, 7).reportsRows());
  EXPECT_FALSE(PcVideo(Adapter::Cga).reportsRows());
  EXPECT_TRUE(PcVideo(Adapter::Ega64).reportsRows());
  EXPECT_TRUE(PcVideo(Adapter::Mcga).reportsRows());
  EXPECT_TRUE(PcVideo(Adapter::Vga).reportsRows());

  EXPECT_TRUE(PcVideo::hasTextMode(Adapter::Mda, 7, 25));
  EXPECT_FALSE(PcVideo::hasTextMode(Adapter::Mda, 3, 25));
  EXPECT_FALSE(PcVideo::hasTextMode(Adapter::Cga, 7, 25));
  EXPECT_FALSE(PcVideo::hasTextMode(Adapter::Mcga, 7, 25));
  EXPECT_FALSE(PcVideo::hasTextMode(Adapter::Cga, 3, 43));
  EXPECT_TRUE(PcVideo::hasTextMode(Adapter::Ega64, 3, 43));
  EXPECT_FALSE(PcVideo::hasTextMode(Adapter::Ega, 3, 50));
  EXPECT_TRUE(PcVideo::hasTextMode(Adapter::Vga, 1, 50));
  EXPECT_FALSE(PcVideo::hasTextMode(Adapter::Vga, 7, 43));
  EXPECT_FALSE(PcVideo::hasTextMode(Adapter::Vga, 0x13, 25));
}

TEST(PcVideoTest, SetModeBlanksEverythingAndResetsCursorsAndPage) {
  PcVideo video(Adapter::Vga, 3, 50);
  video.setDisplayedPage(2);
  poke(video, 0, "old", 0x1E);
  video.setCursorWord(0, 0x0505);
  video.setCursorWord(2, 0x0A0A);
  video.setCursorShape(PcVideo::kHiddenCursor);
  std::uint64_t before = video.changes();

  video.setMode(1);
  EXPECT_GT(video.changes(), before);
  EXPECT_EQ(video.mode(), 1);
  EXPECT_EQ(video.columns(), 40);
  EXPECT_EQ(video.rows(), 25);
  EXPECT_EQ(video.displayedPage(), 0);
  EXPECT_EQ(video.cursorWord(0), 0);
  EXPECT_EQ(video.cursorWord(2), 0);
  EXPECT_FALSE(video.cursorHidden());
  for (int offset = 0; offset < PcVideo::kSegmentBytes; offset += 2) {
    ASSERT_EQ(video.memory()[offset], ' ');
    ASSERT_EQ(video.memory()[offset + 1], 0x07);
  }
  video.setMode(7);
  EXPECT_EQ(video.segmentAddress(), 0xB000);
  EXPECT_EQ(video.cursorShape(), 0x0B0C);
}

TEST(PcVideoTest, ActivePageStaysWithinTheModesPages) {
  PcVideo cga(Adapter::Cga, 3);
  cga.setDisplayedPage(3);
  EXPECT_EQ(cga.displayedPage(), 3);
  cga.setDisplayedPage(7);
  EXPECT_EQ(cga.displayedPage(), 3);
  PcVideo mda(Adapter::Mda, 7);
  mda.setDisplayedPage(1);
  EXPECT_EQ(mda.displayedPage(), 0);
}

TEST(PcVideoTest, ScrollUpMovesOnlyTheWindowOfTheActivePage) {
  PcVideo video(Adapter::Vga, 3);
  for (int row = 0; row < 25; ++row) poke(video, row, "row" + std::to_string(row));
  video.setDisplayedPage(1);
  poke(video, 0, "page one");
  video.setDisplayedPage(0);

  video.scrollUp(2, 0x1F, 1, 0, 23, 79);
  EXPECT_EQ(video.rowText(0, 0).substr(0, 4), "row0");
  EXPECT_EQ(video.rowText(0, 1).substr(0, 4), "row3");
  EXPECT_EQ(video.rowText(0, 21).substr(0, 5), "row23");
  EXPECT_EQ(video.rowText(0, 22), blanks(80));
  EXPECT_EQ(video.attributeAt(0, 23, 79), 0x1F);
  EXPECT_EQ(video.rowText(0, 24).substr(0, 5), "row24");
  EXPECT_EQ(video.rowText(1, 0).substr(0, 8), "page one");

  // A corner of two rows, and 0 lines for the whole window.
  video.scrollUp(1, 0x4F, 0, 0, 1, 1);
  EXPECT_EQ(video.rowText(0, 1).substr(0, 4), "  w3");
  EXPECT_EQ(video.attributeAt(0, 1, 1), 0x4F);
  EXPECT_EQ(video.attributeAt(0, 1, 2), 0x07);
  video.scrollUp(0, 0x70, 0, 0, 24, 79);
  EXPECT_EQ(video.rowText(0, 24), blanks(80));
  EXPECT_EQ(video.attributeAt(0, 0, 0), 0x70);
}

TEST(PcVideoTest, TeletypeWritesAtThePageCursorAndScrollsTheScreen) {
  PcVideo video(Adapter::Vga, 3);
  poke(video, 0, "top");
  video.setCursorWord(0, 24 << 8 | 78);
  for (char c : std::string("ab\x07"
                            "cd"))
    video.teletype(static_cast<std::uint8_t>(c));
  // "ab" fill the last two cells, "c" wraps onto a fresh bottom row.
  EXPECT_EQ(video.rowText(0, 23).substr(78), "ab");
  EXPECT_EQ(video.rowText(0, 24).substr(0, 3), "cd ");
  EXPECT_EQ(video.cursorWord(0), 24 << 8 | 2);
  EXPECT_NE(video.rowText(0, 0).substr(0, 3), "top");

  video.teletype('\b');
  video.teletype('X');
  video.teletype('\r');
  video.teletype('Y');
  EXPECT_EQ(video.rowText(0, 24).substr(0, 3), "YX ");
  video.teletype('\r');
  video.teletype('\b');  // nothing left of column 0
  EXPECT_EQ(video.cursorWord(0), 24 << 8);
  video.teletype('\n');  // LF keeps the column and scrolls
  EXPECT_EQ(video.rowText(0, 23).substr(0, 3), "YX ");
  EXPECT_EQ(video.cursorWord(0), 24 << 8);

  video.setCursorWord(0, 3 << 8 | 4);
  video.teletype('\n');
  EXPECT_EQ(video.cursorWord(0), 4 << 8 | 4);
}

TEST(PcVideoTest, ChangesCountWhatARendererMustRedraw) {
  PcVideo video;
  std::uint64_t start = video.changes();
  video.setCursorWord(0, 0);  // unchanged
  video.setBorder(0);
  EXPECT_EQ(video.changes(), start);
  video.setCursorWord(0, 0x0101);
  video.setBorder(0x10);
  video.setCursorShape(PcVideo::kHiddenCursor);
  video.noteMemoryWritten();
  EXPECT_EQ(video.changes(), start + 4);
  EXPECT_TRUE(video.cursorHidden());
  EXPECT_EQ(video.border(), 0x10);
}

TEST(PcVideoTest, EquipmentByteNamesTheDisplayFound) {
  EXPECT_EQ(PcVideo(Adapter::Mda, 7).equipmentByte() & 0x30, 0x30);
  EXPECT_EQ(PcVideo(Adapter::Vga, 3).equipmentByte() & 0x30, 0x20);
  PcVideo video;
  video.setEquipmentByte(0x31);
  EXPECT_EQ(video.equipmentByte(), 0x31);
}

TEST(VideoSettingTest, AcceptsAdaptersWithModeAndRows) {
  struct Case {
    const char* value;
    Adapter adapter;
    int mode;
    int rows;
  };
  const Case accepted[] = {
      {"", Adapter::Vga, 3, 25},
      {"vga", Adapter::Vga, 3, 25},
      {"VGA", Adapter::Vga, 3, 25},
      {"mda", Adapter::Mda, 7, 25},
      {"hercules", Adapter::Hercules, 7, 25},
      {"cga", Adapter::Cga, 3, 25},
      {"ega64", Adapter::Ega64, 3, 25},
      {"ega", Adapter::Ega, 3, 25},
      {"mcga", Adapter::Mcga, 3, 25},
      {"vga:43", Adapter::Vga, 3, 43},
      {"vga:50", Adapter::Vga, 3, 50},
      {"ega:43", Adapter::Ega, 3, 43},
      {"vga:mode2", Adapter::Vga, 2, 25},
      {"cga:mode0", Adapter::Cga, 0, 25},
      {"vga:mode1:50", Adapter::Vga, 1, 50},
      {"ega:mode7", Adapter::Ega, 7, 25},
      {"vga:50:mode3", Adapter::Vga, 3, 50},
  };
  for (const Case& c : accepted) {
    SCOPED_TRACE(c.value);
    std::optional<VideoSetting> setting = parseVideoSetting(c.value);
    ASSERT_TRUE(setting.has_value());
    EXPECT_EQ(setting->adapter, c.adapter);
    EXPECT_EQ(setting->mode, c.mode);
    EXPECT_EQ(setting->rows, c.rows);
  }
  for (const char* refused :
       {"svga", "vga:", "vga:30", "vga:mode4", "vga:mode13", "cga:43", "ega:50", "mda:mode3",
        "cga:mode7", "mcga:mode7", "vga:mode7:43", "mda:43", " vga", "vga:mode"}) {
    SCOPED_TRACE(refused);
    EXPECT_FALSE(parseVideoSetting(refused).has_value());
  }
}

}  // namespace
}  // namespace morval
