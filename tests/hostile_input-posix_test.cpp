// Hostile lists and configuration files, run through the built binary: each
// run ends with return code 0, quickly, in bounded memory, on the help
// screen or with a correct update, and never loses the list.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "support/morval_process.h"
#include "support/sample_list.h"

namespace morval {
namespace {

using sample::replaceAll;

namespace fs = std::filesystem;
using namespace std::string_literals;
using namespace e2e;

// What a file in the area is made of; most are plain bytes.
enum class Kind { Bytes, Directory, Fifo, Sparse1G, LinkToZero };

struct FileSpec {
  Kind kind = Kind::Bytes;
  std::string bytes;
};

FileSpec bytes(std::string b) { return {Kind::Bytes, std::move(b)}; }

enum class End { HelpScreen, Update };

struct HostileCase {
  const char* name;
  FileSpec config;
  FileSpec list;
  End end;
  // The list after the run; none: exactly as it was before.
  std::optional<std::string> listAfter;
};

// Deterministic noise of every byte value except those named.
std::string garbage(std::size_t size, const std::string& without, unsigned seed) {
  std::mt19937 random(seed);
  std::string out;
  while (out.size() < size) {
    char c = static_cast<char>(random() & 0xFF);
    if (without.find(c) == std::string::npos) out.push_back(c);
  }
  return out;
}

std::vector<std::string> withLastEntry(const std::string& line) {
  std::vector<std::string> lines = sample::listLines();
  lines.push_back(line);
  return lines;
}

std::vector<HostileCase> hostileCases() {
  using sample::config;
  using sample::crlf;
  const std::string list = sample::list();
  const std::string updated = sample::updatedList();
  std::vector<std::string> lines = sample::listLines();

  // The header, two entries, and the part of the third before its 1Ah.
  std::vector<std::string> cutAtEof(lines.begin(), lines.begin() + 11);
  std::vector<std::string> beforeEof = cutAtEof;
  beforeEof.push_back("TINY");
  std::vector<std::string> withLf = lines;
  withLf[12] += "\n continued after a lone LF";
  const std::string noise = garbage(8192, "\r\x1A", 1);

  return {
      {"the sample list", bytes(config()), bytes(list), End::Update, updated},
      {"lines ended by a CR alone", bytes(config()), bytes(replaceAll(list, "\r\n", "\r")),
       End::Update, updated},
      {"an empty line after every line (CR CR LF)", bytes(config()),
       bytes(replaceAll(list, "\r\n", "\r\r\n")), End::Update, updated},
      {"NUL bytes inside lines", bytes(config()),
       bytes(replaceAll(replaceAll(list, "ARJ", "A\0RJ"s), "\r\n\xC8", "\r\n\0\xC8"s)), End::Update,
       updated},
      // Bytes after the 1Ah are never read, and a rewrite of what was read
      // would lose them: the list keeps them all.
      {"1Ah after the last line, then garbage", bytes(config()),
       bytes(list + "\x1A" + garbage(4096, "", 2)), End::HelpScreen, std::nullopt},
      {"1Ah inside the list: the rest is past the end", bytes(config()),
       bytes(crlf(cutAtEof) + "TINY\x1A.TXT whatever follows\r\n"), End::HelpScreen, std::nullopt},
      {"a list padded with 1Ah to its end", bytes(config()), bytes(list + std::string(200, '\x1A')),
       End::Update, updated},
      // The line reading keeps a lone LF inside the line, so the list is
      // refused before anything is written, whatever the clean-up does.
      {"lone LF inside a description, clean-up off", bytes(config("N")), bytes(crlf(withLf)),
       End::HelpScreen, std::nullopt},
      {"LF line ends, clean-up off", bytes(config("N")), bytes(replaceAll(list, "\r\n", "\n")),
       End::HelpScreen, std::nullopt},
      {"binary garbage without a CR, clean-up off", bytes(config("N")), bytes(noise),
       End::HelpScreen, std::nullopt},
      {"a list of eight lines", bytes(config()),
       bytes(crlf(std::vector<std::string>(lines.begin(), lines.begin() + 8))), End::HelpScreen,
       std::nullopt},
      {"a 40 000-byte line", bytes(config()), bytes(crlf(withLastEntry(std::string(40000, 'x')))),
       End::HelpScreen, std::nullopt},
      {"a 1 MB line", bytes(config()), bytes(crlf(withLastEntry(std::string(1 << 20, 'y')))),
       End::HelpScreen, std::nullopt},
      {"a 1 GB list of one line",
       bytes(config()),
       {Kind::Sparse1G, std::string(65536, 'z')},
       End::HelpScreen,
       std::nullopt},
      {"the list is a directory",
       bytes(config()),
       {Kind::Directory, ""},
       End::HelpScreen,
       std::nullopt},
      {"the list is a FIFO", bytes(config()), {Kind::Fifo, ""}, End::HelpScreen, std::nullopt},
      {"the list is a link to an endless device",
       bytes(config()),
       {Kind::LinkToZero, ""},
       End::HelpScreen,
       std::nullopt},

      {"configuration of blanks only, no line end", bytes(std::string(200, ' ')), bytes(list),
       End::HelpScreen, std::nullopt},
      // Its info line number is 0, which would replace line 1.
      {"configuration of seven blank lines", bytes(crlf(std::vector<std::string>(7, "   "))),
       bytes(list), End::HelpScreen, std::nullopt},
      {"info line number beyond a single", bytes(replaceAll(config(), "\r\n8\r\n", "\r\n1E39\r\n")),
       bytes(list), End::HelpScreen, std::nullopt},
      {"info line number beyond a double",
       bytes(replaceAll(config(), "\r\n8\r\n", "\r\n1D400\r\n")), bytes(list), End::HelpScreen,
       std::nullopt},
      {"info line number past the end of the list",
       bytes(replaceAll(config(), "\r\n8\r\n", "\r\n1E30\r\n")), bytes(list), End::HelpScreen,
       std::nullopt},
      {"width beyond 16 bits", bytes(config("Y", "40000")), bytes(list), End::HelpScreen,
       std::nullopt},
      {"width of twenty digits", bytes(config("Y", "99999999999999999999")), bytes(list),
       End::HelpScreen, std::nullopt},
      {"width too long to frame", bytes(config("Y", "32767")), bytes(list), End::HelpScreen,
       std::nullopt},
      {"configuration with NUL bytes and a 1Ah at its end",
       bytes(replaceAll(config(), "\r\n8\r\n", "\r\n8\0\r\n"s) + "\x1Agarbage"), bytes(list),
       End::Update, updated},
      {"configuration with CR line ends", bytes(replaceAll(config(), "\r\n", "\r")), bytes(list),
       End::Update, updated},
      {"configuration with LF line ends", bytes(replaceAll(config(), "\r\n", "\n")), bytes(list),
       End::HelpScreen, std::nullopt},
      {"configuration of binary garbage", bytes(noise), bytes(list), End::HelpScreen, std::nullopt},
      {"configuration of one 1 MB line", bytes(std::string(1 << 20, 'c')), bytes(list),
       End::HelpScreen, std::nullopt},
      {"the configuration is a directory",
       {Kind::Directory, ""},
       bytes(list),
       End::HelpScreen,
       std::nullopt},
      {"the configuration is a FIFO", {Kind::Fifo, ""}, bytes(list), End::HelpScreen, std::nullopt},
  };
}

void plant(const fs::path& file, const FileSpec& planted) {
  switch (planted.kind) {
    case Kind::Bytes:
      writeFileBytes(file, planted.bytes);
      break;
    case Kind::Directory:
      fs::create_directory(file);
      break;
    case Kind::Fifo:
      ASSERT_EQ(mkfifo(file.c_str(), 0644), 0);
      break;
    case Kind::LinkToZero:
      fs::create_symlink("/dev/zero", file);
      break;
    case Kind::Sparse1G: {
      // The head holds the bytes; the rest is a hole that costs no disk.
      writeFileBytes(file, planted.bytes);
      ASSERT_EQ(truncate(file.c_str(), off_t{1} << 30), 0);
      break;
    }
  }
}

// The list is what it was: same kind, and for files the same bytes (for the
// sparse one, the same size and head).
void expectUnchanged(const fs::path& file, const FileSpec& planted) {
  switch (planted.kind) {
    case Kind::Bytes:
      EXPECT_EQ(fileBytes(file), planted.bytes);
      break;
    case Kind::Directory:
      EXPECT_TRUE(fs::is_directory(file));
      break;
    case Kind::Fifo:
      EXPECT_TRUE(fs::is_fifo(file));
      break;
    case Kind::LinkToZero:
      EXPECT_EQ(fs::read_symlink(file), "/dev/zero");
      break;
    case Kind::Sparse1G: {
      EXPECT_EQ(fs::file_size(file), std::uintmax_t{1} << 30);
      std::string head(planted.bytes.size(), '\0');
      std::ifstream in(file, std::ios::binary);
      in.read(head.data(), static_cast<std::streamsize>(head.size()));
      EXPECT_EQ(head, planted.bytes);
      break;
    }
  }
}

// The peak memory a run may take. A sanitizer build carries shadow memory
// and quarantine of its own.
#if defined(__SANITIZE_ADDRESS__)
constexpr long kPeakKilobytesAllowed = 512 * 1024;
#else
constexpr long kPeakKilobytesAllowed = 64 * 1024;
#endif

TEST(HostileInput, EveryRunEndsCleanlyAndKeepsTheList) {
  int tried = 0;
  long peak = 0;
  for (const HostileCase& c : hostileCases()) {
    SCOPED_TRACE(c.name);
    ScratchTree area;
    plant(area.path("MORVAL.CFG"), c.config);
    plant(area.path("ZKFILES.BBS"), c.list);

    RunRequest request = runIn(area.root());
    request.timeAllowed = std::chrono::seconds(10);
    RunOutcome run = runMorvalBinary(request);
    ++tried;
    peak = std::max(peak, run.peakKilobytes);

    ASSERT_FALSE(run.timedOut);
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.exitCode, c.end == End::HelpScreen ? 1 : 0);
    EXPECT_FALSE(run.fatalReport()) << run.output;
    EXPECT_LT(run.peakKilobytes, kPeakKilobytesAllowed);
    if (c.end == End::HelpScreen) {
      EXPECT_TRUE(run.showedHelp()) << run.output;
      EXPECT_FALSE(run.completed());
    } else {
      EXPECT_TRUE(run.completed()) << run.output;
      EXPECT_FALSE(run.showedHelp());
    }
    if (c.listAfter)
      EXPECT_EQ(fileBytes(area.path("ZKFILES.BBS")), *c.listAfter);
    else
      expectUnchanged(area.path("ZKFILES.BBS"), c.list);
  }
  RecordProperty("bad_inputs_tried", tried);
  RecordProperty("peak_kilobytes", static_cast<int>(peak));
  std::cout << "bad inputs tried: " << tried << ", peak memory of a run: " << peak << " KB\n";
}

// With the clean-up on, a list that is not a DOS text list of at least nine
// lines (here one with Unix line ends: one long line) is refused before the
// clean-up's 80-column rewrite is copied over it: the list keeps its bytes.
TEST(HostileInput, CleanupKeepsAListTooShortForTheTotals) {
  ScratchTree area;
  std::string unixList = replaceAll(sample::list(), "\r\n", "\n");
  writeArea(area.root(), unixList);

  RunOutcome run = runInArea(area.root());

  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(run.showedHelp());
  EXPECT_EQ(fileBytes(area.path("ZKFILES.BBS")), unixList);
}

}  // namespace
}  // namespace morval
