// Whole runs on the in-memory machine over small lists in the shapes of
// real ones: sizes of a megabyte and more glued to the name, a list
// converted from another board without separators, a ten-megabyte size,
// and section lines with text in the size columns. Each total was worked
// out by hand from the sizes listed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/operator_notes.h"
#include "services/seq_file.h"
#include "services/text.h"
#include "support/memory_machine.h"
#include "support/sample_list.h"
#include "updater/program_flow.h"

namespace morval {
namespace {

using Lines = std::vector<std::string>;

// The sample area's header, with its info line at line 8.
std::string listOf(const Lines& entries) {
  Lines lines = sample::header();
  lines.insert(lines.end(), entries.begin(), entries.end());
  return sample::crlf(lines);
}

struct RealListCase {
  const char* name;
  Lines entries;
  const char* bytes;  // the total, grouped
  const char* files;
};

const RealListCase kRealLists[] = {
    // 1,022,473 + 81,262 + 202,574 + 999 + 395,472 = 1,702,780
    {"SpitfireStyleWithAMegabyteGluedToTheName",
     {"WDL_DSP1.ZIP1,022,473  04-07-92  Windows Resource Kit",
      "WINSCK11.ZIP   81,262  05-12-92  Windows Sockets 1.1 reference",
      "PKZ204G.EXE   202,574  11-01-93  PKZIP 2.04g",
      "                                 | the compressor every board uses",
      "TINY.TXT          999  12-24-93  a small file",
      "VBRUN300.ZIP  395,472  06-30-93  Visual Basic 3.0 run-time"},
     "1,702,780",
     "5"},
    // 171,008 + 92,416 + 24,320 + 5,504 + 213,888 + 512 = 507,648
    {"ConvertedListWithoutSeparators",
     {"CONIX2.LBR     171008  07-01-90  CP/M-80 Unix-like shell",
      "ZCPR33.LBR      92416  07-01-90  Z-System command processor",
      "MBASIC.COM      24320  07-01-90  Microsoft BASIC-80",
      "DDT.COM          5504  07-01-90  dynamic debugging tool",
      "ZMP15.LBR      213888  07-01-90  Z-Modem program",
      "STAT.COM          512  07-01-90  disk statistics"},
     "507,648",
     "6"},
    // 12,345,678 + 1,024 + 30,161,809 = 42,508,511
    {"TenMegabytesAndEightDigitsWithoutSeparators",
     {"ISO.ZIP    12,345,678  01-01-99  CD image",
      "README.TXT      1,024  01-01-99  read this first",
      "_EMD5AP6.TXT 30161809  01-01-99  checksums of the disc"},
     "42,508,511",
     "3"},
};

void PrintTo(const RealListCase& c, std::ostream* out) { *out << c.name; }

class WholeSizes : public ::testing::TestWithParam<RealListCase> {};

TEST_P(WholeSizes, TotalIsTheSumOfTheSizesListed) {
  const RealListCase& c = GetParam();
  MemoryMachine machine(sample::config(), listOf(c.entries));

  machine.run();

  ASSERT_TRUE(machine.completed()) << machine.printed();
  std::string info = std::string("\xAF") + "Dirrectory Contains " + c.bytes + " Bytes In " +
                     c.files + " Files.\xAE ";
  EXPECT_NE(machine.printed().find("  " + info), std::string::npos) << machine.printed();
  EXPECT_NE(machine.list().find(sample::infoLine(c.bytes, c.files)), std::string::npos);
  EXPECT_TRUE(operatorWarnings().empty());
}

INSTANTIATE_TEST_SUITE_P(Lists, WholeSizes, ::testing::ValuesIn(kRealLists),
                         [](const auto& tested) { return std::string(tested.param.name); });

// Section lines count as entries, as they always did; their text is no
// size, and the sysop is told where the first one is.
TEST(WholeSizesWarning, SectionLinesWithTextInTheSizeColumnsAreReported) {
  MemoryMachine machine(
      sample::config(),
      listOf({"*** Utilities for the sysop ***", "PKZ204G.EXE   202,574  11-01-93  PKZIP 2.04g",
              "*** Windows, from the CD-ROM ***",
              "WDL_DSP1.ZIP1,022,473  04-07-92  Windows Resource Kit"}));

  machine.run();

  ASSERT_TRUE(machine.completed());
  // 202,574 + 1,022,473; the section lines add nothing.
  EXPECT_NE(machine.list().find(sample::infoLine("1,225,047", "4")), std::string::npos);
  EXPECT_EQ(operatorWarnings(),
            std::vector<std::string>{
                "ZKFILES.BBS: 2 entry lines have no size ending in column 21, the first on line "
                "10; their columns 14-21 were read as they stand, and the total may be wrong"});
}

// Lines taken whole from the blocks make no text, but they leave the room
// the next line read as a text asks for as the byte path leaves it: with
// the text storage narrowed from a few lines' room to none, a run with
// the shortcuts and one without fail at the same line, or not at all, and
// leave the same files.
TEST(WholeSizesStorageEdge, TheShortcutsFailWhereTheBytePathFails) {
  std::string list = listOf(
      {sample::entry("SHORT.ZIP", "1,234", "01-01-94", "short"), "LONG.ZIP" + std::string(692, 'x'),
       sample::entry("0DATE.ZIP", "5", "01-01-94", "a"), "        " + std::string(1092, 'y'),
       sample::entry("LAST.ZIP", "99", "01-01-94", "last")});
  auto outcome = [&](int room, bool shortcuts) {
    MemoryMachine machine(sample::config(), list);
    machine.runtime.emplace(machine.platform);
    machine.runtime->fileShortcuts = shortcuts;
    reserveFileBlock(textPoolSize() - 2 * kFileBlockBytes - room);
    std::string seen = std::to_string(runMorval(*machine.runtime)) + machine.printed();
    for (const char* path : {"C:\\ZKFILES.BBS", "C:\\BUILD.ZK", "C:\\MORVAL.TMP"})
      seen += machine.files.exists(path) ? machine.files.contents(path) : "none";
    return seen;
  };
  int completed = 0;
  for (int room = 0; room <= 3200; room += 2) {
    std::string bytePath = outcome(room, false);
    EXPECT_EQ(outcome(room, true), bytePath) << "room " << room;
    completed += bytePath.find(" Done ......") != std::string::npos;
  }
  EXPECT_GT(completed, 0);  // the sweep reaches the room a whole run needs
}

}  // namespace
}  // namespace morval
