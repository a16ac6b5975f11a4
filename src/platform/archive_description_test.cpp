/*
 * Builds archives in memory, has readArchiveDescription read them from a FakeFiles, and checks the
 * description bytes, the warning and what is left behind. Most cases pass through readFrom, which
 * gives each archive a fresh FakeFiles and notes its files and open handles afterwards. Two
 * parameterised suites run tables of cases, one for formats that must give up their description
 * and one for archives that must give only a warning. The plain tests after them cover exact
 * limits, a missing file, decompressor programs and the two name checks. One of them changes the
 * process's PATH and puts it back before it checks anything.
 */
#include "platform/archive_description.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>
#ifndef _WIN32
#include <unistd.h>
#endif

#include "support/archive_maker.h"
#include "test_doubles/fake_files.h"

namespace morval {
namespace {

using test::ArchiveKind;
using test::makeArchive;
using test::Member;
using namespace std::string_literals;
using namespace std::string_view_literals;
namespace fs = std::filesystem;

const std::string kDiz = "SUPERTOOL 2.0 - does it all\r\nfor every board\r\n";

// Keeps what a test checks once the FakeFiles itself is gone.
struct Read {
  ArchiveDescription description;
  std::vector<AreaFile> filesAfter;
  int handlesLeftOpen = 0;
};

// The archive is the only file put there, so a second entry in filesAfter would be something the
// reader wrote. The files and handles are counted only after the read has returned.
Read readFrom(const std::string& archiveBytes, const std::string& name = "UPLOAD.ZIP") {
  FakeFiles files;
  files.putFile("C:\\" + name, archiveBytes);
  Read read{readArchiveDescription(files, "C:\\" + name), {}, 0};
  read.filesAfter = files.filesInArea().value;
  read.handlesLeftOpen = files.openHandles();
  return read;
}

struct FormatCase {
  const char* name;
  ArchiveKind kind;
  const char* fileName;
  // The library its decompressor needs, when it needs one, and how its
  // stream starts: a build of libarchive without it reads no such archive.
  const char* (*library)() = nullptr;
  // A string_view with its own length, because the xz signature holds NULs that would cut a plain
  // C string short.
  std::string_view signature = {};
};

class ArchiveFormatTest : public testing::TestWithParam<FormatCase> {};

TEST_P(ArchiveFormatTest, TheDescriptionComesOutOfEveryFormatByItsNameInAnyCase) {
  // A null answer means libarchive was built without that library. The signature padded with zeros
  // then has to fail as unreadable, and the rest of the test, which needs the decompressor, is
  // left out.
  if (GetParam().library && !GetParam().library()) {
    Read read =
        readFrom(std::string(GetParam().signature) + std::string(512, '\0'), GetParam().fileName);
    EXPECT_FALSE(read.description.bytes);
    EXPECT_NE(read.description.warning.find("it cannot be read"), std::string::npos)
        << read.description.warning;
    return;
  }
  // README.TXT comes first so that readMembers has to skip a member before it meets the
  // description.
  for (const char* name : {"FILE_ID.DIZ", "file_id.diz", "DESC.SDI"}) {
    Read read = readFrom(
        makeArchive(GetParam().kind, {{"README.TXT", "read me"}, {name, kDiz}, {"TOOL.EXE", "MZ"}}),
        GetParam().fileName);
    ASSERT_TRUE(read.description.bytes) << name << ": " << read.description.warning;
    EXPECT_EQ(*read.description.bytes, kDiz);
    EXPECT_EQ(read.description.warning, "");
  }
  // Without one, nothing and no warning; one in a folder is not the
  // archive's own.
  Read none =
      readFrom(makeArchive(GetParam().kind, {{"DOCS/FILE_ID.DIZ", kDiz}}), GetParam().fileName);
  // The whole stored path is compared, so DOCS/FILE_ID.DIZ matches neither name. The walk runs on
  // to the archive's end, which gives an empty result without a warning.
  EXPECT_FALSE(none.description.bytes);
  EXPECT_EQ(none.description.warning, "");
}

// The file name matters only for 7Z, whose extension has the file read whole and the seek callback
// set; A.CPI is read although mayHoldDescription would refuse it. The xz signature is split after
// its first byte because the hex escape would otherwise take in the digit 7.
INSTANTIATE_TEST_SUITE_P(Formats, ArchiveFormatTest,
                         testing::Values(FormatCase{"Zip", ArchiveKind::zip, "A.ZIP"},
                                         FormatCase{"TarGzip", ArchiveKind::tarGzip, "A.TGZ"},
                                         FormatCase{"TarBzip2", ArchiveKind::tarBzip2, "A.TBZ",
                                                    archive_bzlib_version, "BZh91AY&SY"},
                                         FormatCase{"TarXz", ArchiveKind::tarXz, "A.TXZ",
                                                    archive_liblzma_version,
                                                    "\xFD"
                                                    "7zXZ\0\0\x04"sv},
                                         FormatCase{"SevenZip", ArchiveKind::sevenZip, "A.7Z"},
                                         FormatCase{"Cpio", ArchiveKind::cpio, "A.CPI"}),
                         [](const auto& tested) { return std::string(tested.param.name); });

// The archive is a function, not a string, so each one is built only when its own case runs.
struct HostileCase {
  const char* name;
  std::string (*archive)();
  const char* warningHolds;
  const char* fileName = "UPLOAD.ZIP";
};

// Sixteen times the default unpack limit of 64 MB.
const std::uint64_t kGigabyte = 1ull << 30;

const HostileCase kHostileCases[] = {
    {"ADescriptionOfAGigabyteOfZerosIsRefusedByItsSize",
     [] {
       // The entry carries its size, so readMember refuses it before it reads any data.
       return makeArchive(ArchiveKind::zip, {{"FILE_ID.DIZ", "", kGigabyte}});
     },
     "larger than 64 KB"},
    {"AStreamedDescriptionIsReadNoFurtherThanTheLimit",
     [] {
       // Without a size up front, only the count in the read loop can stop it: eight full pieces
       // of 8192 bytes make exactly 64 KB and pass, and the ninth goes over. At 16 MB the member
       // stays below the unpack limit, so that one cannot answer first.
       return makeArchive(ArchiveKind::zip, {{"FILE_ID.DIZ", "", 1 << 24, true}});
     },
     "larger than 64 KB"},
    {"AGigabyteMemberAheadOfTheDescriptionStopsAtTheUnpackLimit",
     [] {
       // Skipping ZEROS.BIN unpacks it inside libarchive's own calls, where readMember's limit
       // does not apply. readFromSource stops it when the next block is asked for with more than
       // 64 MB already out.
       return makeArchive(ArchiveKind::tarGzip,
                          {{"ZEROS.BIN", "", kGigabyte}, {"FILE_ID.DIZ", kDiz}});
     },
     "unpacks to too much"},
    {"AMemberNamedOutOfTheArchiveGivesNothing",
     [] {
       // The bad name has to come first: readMembers checks names as it walks and returns at the
       // first description.
       return makeArchive(ArchiveKind::zip, {{"../x", "evil"}, {"FILE_ID.DIZ", kDiz}});
     },
     "leads out of it: ../x"},
    {"AMemberNamedOutOfASevenZipArchiveGivesNothing",
     [] {
       return makeArchive(ArchiveKind::sevenZip, {{"../x", "evil"}, {"FILE_ID.DIZ", kDiz}});
     },
     "leads out of it: ../x", "UPLOAD.7Z"},
    {"AnAbsoluteMemberNameGivesNothing",
     [] {
       return makeArchive(ArchiveKind::tarGzip, {{"/etc/x", "evil"}, {"FILE_ID.DIZ", kDiz}});
     },
     "leads out of it"},
    {"ATruncatedArchiveGivesNothing",
     [] {
       return makeArchive(ArchiveKind::tarGzip,
                          {{"BIG.BIN", std::string(200000, 'q')}, {"FILE_ID.DIZ", kDiz}})
           .substr(0, 300);
     },
     "cannot be read"},
    {"TextThatIsNoArchiveGivesNothing",
     [] { return std::string("just some text\r\nnamed like an archive\r\n"); }, "cannot be read"},
};

class HostileArchiveTest : public testing::TestWithParam<HostileCase> {};

TEST_P(HostileArchiveTest, GivesNoDescriptionAWarningAndWritesNothing) {
  Read read = readFrom(GetParam().archive(), GetParam().fileName);
  EXPECT_FALSE(read.description.bytes);
  EXPECT_NE(read.description.warning.find(GetParam().warningHolds), std::string::npos)
      << read.description.warning;
  // The one file is the upload itself. The assertion ends the test on an empty list, before the
  // next line takes its first element.
  ASSERT_EQ(read.filesAfter.size(), 1u);
  EXPECT_EQ(read.filesAfter[0].hostName, GetParam().fileName);
  EXPECT_EQ(read.handlesLeftOpen, 0);
}

INSTANTIATE_TEST_SUITE_P(Archives, HostileArchiveTest, testing::ValuesIn(kHostileCases),
                         [](const auto& tested) { return std::string(tested.param.name); });

// The s suffix keeps the NULs inside the text; without it the string would end after TOOL.
TEST(ArchiveDescriptionTest, ADescriptionWithArtAndNulsComesOutAsStoredForTheTextToClean) {
  const std::string art = "\x1B[1;31m\xDB\xDB\x1B[0m TOOL\0\0 1.0\r\n"s;
  Read read = readFrom(makeArchive(ArchiveKind::zip, {{"FILE_ID.DIZ", art}}));
  ASSERT_TRUE(read.description.bytes);
  EXPECT_EQ(*read.description.bytes, art);
}

// Each limit lets what reaches it and refuses what goes one past it.
TEST(ArchiveDescriptionTest, EachLimitIsReachedButNotPassed) {
  ArchiveLimits limits;
  // The warning gives whole kilobytes, and 100 / 1024 is 0, hence "larger than 0 KB" below.
  limits.largestDescription = 100;
  // The count is checked before each header is read, so a description in third place is found and
  // one in fourth place is not reached.
  limits.mostMembers = 3;
  const std::vector<Member> others = {{"A.TXT", "a"}, {"B.TXT", "b"}, {"C.TXT", "c"}};
  const struct {
    const char* name;
    std::vector<Member> members;
    const char* warning;  // "" where the description is read
  } cases[] = {
      {"a description as large as the limit", {{"FILE_ID.DIZ", std::string(100, 'd')}}, ""},
      {"one byte larger", {{"FILE_ID.DIZ", std::string(101, 'd')}}, "larger than 0 KB"},
      {"one streamed byte larger",
       {{"FILE_ID.DIZ", std::string(101, 'd'), 0, true}},
       "larger than 0 KB"},
      {"as the last of as many members as the limit",
       {others[0], others[1], {"FILE_ID.DIZ", kDiz}},
       ""},
      {"one member further",
       {others[0], others[1], others[2], {"FILE_ID.DIZ", kDiz}},
       "more than 3 members"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFiles files;
    files.putFile("C:\\UPLOAD.ZIP", makeArchive(ArchiveKind::zip, c.members));
    ArchiveDescription read = readArchiveDescription(files, "C:\\UPLOAD.ZIP", limits);
    EXPECT_EQ(read.bytes.has_value(), std::string(c.warning).empty()) << read.warning;
    EXPECT_NE(read.warning.find(c.warning), std::string::npos) << read.warning;
  }
}

TEST(ArchiveDescriptionTest, AnArchiveThatCannotBeOpenedSaysSo) {
  FakeFiles files;
  ArchiveDescription read = readArchiveDescription(files, "C:\\GONE.ZIP");
  EXPECT_FALSE(read.bytes);
  EXPECT_EQ(read.warning, "it cannot be opened");
}

#ifndef _WIN32
// An archive whose decompressor libarchive would run as a program (lrzip's
// always is one) is not read: no program of that name on the path starts.
TEST(ArchiveDescriptionTest, NoDecompressorProgramIsStarted) {
  // The process id keeps test runs going on at the same time out of each other's directory.
  fs::path bin = fs::temp_directory_path() / ("morval-bin-" + std::to_string(::getpid()));
  fs::create_directories(bin);
  const fs::path started = bin / "started";
  {
    // The inner block closes the file, so the script is complete on disk before anything could
    // start it.
    std::ofstream program(bin / "lrzip");
    // The script leaves a marker file if it is ever run, then passes its input through.
    program << "#!/bin/sh\ntouch '" << started.string() << "'\ncat\n";
  }
  fs::permissions(bin / "lrzip", fs::perms::owner_all);
  const char* oldPath = std::getenv("PATH");
  // Copied, because setenv may invalidate the pointer that getenv returned.
  const std::string keptPath = oldPath ? oldPath : "";
  ::setenv("PATH", (bin.string() + ":" + keptPath).c_str(), 1);
  Read read = readFrom("LRZI\0\x06"s + std::string(64, '\0'), "UPLOAD.TAR");
  ::setenv("PATH", keptPath.c_str(), 1);
  EXPECT_FALSE(fs::exists(started));
  EXPECT_FALSE(read.description.bytes);
  EXPECT_NE(read.description.warning, "");
  // The checks above are EXPECTs, which do not end the test, so the directory is removed even when
  // one fails.
  fs::remove_all(bin);
}
#endif

TEST(ArchiveDescriptionTest, ArchivesAreToldByTheirExtensionAndMemberNamesByWhereTheyLead) {
  for (const char* name : {"A.ZIP", "A.lzh", "A.RAR", "A.7Z", "A.CAB", "A.TGZ", "A.TAR", "A.ARJ"})
    EXPECT_EQ(mayHoldDescription(name), std::string(name) != "A.ARJ") << name;
  // "ZIP" has no dot and therefore no extension.
  for (const char* name : {"A.TXT", "README", "A.EXE", "ZIP"})
    EXPECT_FALSE(mayHoldDescription(name)) << name;
  // Any piece that is exactly ".." is enough, with either slash as separator. "a/.." is refused
  // too, though it leads no higher than where it started.
  for (const char* name : {"../x", "a/../../x", "..\\x", "/x", "\\x", "C:x", "a/.."})
    EXPECT_TRUE(memberNameLeadsOut(name)) << name;
  for (const char* name : {"x", "a/b", "..x", "x..", "a/.b", "./x"})
    EXPECT_FALSE(memberNameLeadsOut(name)) << name;
}

}  // namespace
}  // namespace morval
