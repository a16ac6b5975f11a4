// Writes a file list in the board's layout for the benchmarks: a nine-line
// header with the info line at line 8, then entries with sizes, dates and
// descriptions, continuation lines, the odd blank line and overlong line,
// all with CR LF line ends. The same seed always gives the same bytes.
//
//   list_generator ENTRIES [SEED] > ZKFILES.BBS
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// splitmix64: small, fast and the same on every compiler, unlike the
// standard library's distributions.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // A number from 0 to bound - 1.
  std::uint32_t below(std::uint32_t bound) { return static_cast<std::uint32_t>(next() % bound); }
  bool oneIn(std::uint32_t n) { return below(n) == 0; }

 private:
  std::uint64_t state_;
};

constexpr char kFrame = '\xBA';  // ║ in code page 437
constexpr const char* kWords[] = {
    "utility", "archive", "update",  "BBS",    "door",     "game",   "shareware", "text",
    "viewer",  "editor",  "modem",   "script", "graphics", "sound",  "driver",    "patch",
    "ZIP",     "ARJ",     "version", "fast",   "small",    "menu",   "sysop",     "tool",
    "files",   "list",    "new",     "fixed",  "source",   "manual", "for",       "the"};
constexpr int kWordCount = sizeof(kWords) / sizeof(kWords[0]);

void putLine(std::string& out, const std::string& line) {
  out += line;
  out += "\r\n";
}

std::string framed(const std::string& inner) {
  std::string line(1, kFrame);
  line += inner;
  line.resize(79, ' ');
  line += kFrame;
  return line;
}

void writeHeader(std::string& out) {
  putLine(out, "\xC9" + std::string(78, '\xCD') + "\xBB");
  putLine(out, framed("  The Benchmark Board - File Area 1"));
  putLine(out, framed("  Uploads checked for viruses before they are listed"));
  putLine(out, framed(""));
  putLine(out, framed("  Name         Size   Date     Description"));
  putLine(out, framed("  ----         ----   ----     -----------"));
  putLine(out, framed(""));
  putLine(out, framed("  \xAF"
                      "Dirrectory Contains 0 Bytes In 0 Files.\xAE"));
  putLine(out, "\xC8" + std::string(78, '\xCD') + "\xBC");
}

std::string fileName(Random& random) {
  static const char* const kExtensions[] = {"ZIP", "ARJ", "TXT", "EXE", "LZH", "GIF"};
  std::string name;
  int length = 3 + static_cast<int>(random.below(6));
  for (int i = 0; i < length; ++i) name += static_cast<char>('A' + random.below(26));
  name += '.';
  name += kExtensions[random.below(6)];
  name.resize(12, ' ');
  return name;
}

// Columns 14-21: higher digits in 14-17, "," in 18, lowest three in 19-21.
std::string sizeField(Random& random) {
  std::uint32_t size;
  switch (random.below(4)) {
    case 0:
      size = random.below(1000);
      break;
    case 1:
      size = random.below(100000);
      break;
    case 2:
      size = random.below(1000000);
      break;
    default:
      size = random.below(10000000);
      break;
  }
  char field[16];
  if (size >= 1000)
    std::snprintf(field, sizeof field, "%4u,%03u", size / 1000, size % 1000);
  else
    std::snprintf(field, sizeof field, "%8u", size);
  return field;
}

std::string dateField(Random& random) {
  char field[16];
  std::snprintf(field, sizeof field, "%02u-%02u-%02u", 1 + random.below(12), 1 + random.below(28),
                random.below(100));
  return field;
}

// Words until the line reaches about the given column.
void appendWords(Random& random, std::string& line, std::size_t lastColumn) {
  while (line.size() + 10 < lastColumn) {
    line += kWords[random.below(kWordCount)];
    line += ' ';
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
}

std::string entryLine(Random& random) {
  std::string line = fileName(random) + " " + sizeField(random) + "  " + dateField(random) + " ";
  std::size_t lastColumn = 40 + random.below(40);
  if (random.oneIn(100)) lastColumn = 100;  // an overlong line for the clean-up to cut
  appendWords(random, line, lastColumn);
  if (random.oneIn(20)) line += "   ";  // trailing blanks
  return line;
}

std::string continuationLine(Random& random) {
  std::string line(8, ' ');
  appendWords(random, line, 30 + random.below(50));
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s ENTRIES [SEED] > LIST\n", argv[0]);
    return 2;
  }
  long long entries = std::atoll(argv[1]);
  Random random(argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1989);
  std::string out;
  writeHeader(out);
  for (long long i = 0; i < entries; ++i) {
    putLine(out, entryLine(random));
    while (random.oneIn(5)) putLine(out, continuationLine(random));  // ~1 line in 5
    if (random.oneIn(50)) putLine(out, random.oneIn(2) ? "" : "    ");
    if (out.size() >= (1u << 20)) {
      std::fwrite(out.data(), 1, out.size(), stdout);
      out.clear();
    }
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
