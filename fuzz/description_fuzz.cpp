// Any bytes as an uploaded archive, or as the description text one holds:
// the reading never writes a file, leaves no handle open and gives at most
// the largest description allowed; the text made of it fits its room line
// by line, holds no control byte, begins and ends with text, and reads
// back as itself.
#include <algorithm>

#include "fuzz_support.h"
#include "platform/archive_description.h"
#include "test_doubles/fake_files.h"
#include "updater/diz_text.h"

using namespace morval;

namespace {

void checkLines(const std::string& text, const DescriptionRoom& room) {
  std::vector<std::string> lines = descriptionLines(text, room);
  fuzz::require(lines.size() <= room.mostLines);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    fuzz::require(line.size() <= (i == 0 ? room.firstWidth : room.nextWidth));
    fuzz::require(std::none_of(line.begin(), line.end(), [](char c) {
      auto byte = static_cast<unsigned char>(c);
      return byte < 0x20 || byte == 0x7F;
    }));
    fuzz::require(line.empty() || line.back() != ' ');
  }
  if (lines.empty()) return;
  fuzz::require(!lines.front().empty() && lines.front()[0] != ' ');
  fuzz::require(!lines.back().empty());
  std::string again;
  for (const std::string& line : lines) again += line + "\r\n";
  fuzz::require(descriptionLines(again, room) == lines);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3 || size > 200000) return 0;
  DescriptionRoom room{std::size_t{data[1]} % 60 + 1, std::size_t{data[2]} % 60 + 1,
                       (std::size_t{data[0]} >> 4) + 1};
  std::string rest = fuzz::bytesOf(data + 3, size - 3);
  if ((data[0] & 1) == 0) {
    checkLines(rest, room);
    return 0;
  }
  static const char* const kNames[] = {"C:\\UPLOAD.ZIP", "C:\\UPLOAD.7Z", "C:\\UPLOAD.TGZ"};
  const char* name = kNames[(data[0] >> 1) % 3];
  FakeFiles files;
  files.putFile(name, rest);
  ArchiveLimits limits;
  limits.mostUnpacked = 1 << 22;  // a bomb stops early, and so does the fuzzing
  ArchiveDescription found = readArchiveDescription(files, name, limits);
  fuzz::require(files.openHandles() == 0);
  std::vector<AreaFile> after = files.filesInArea().value;
  fuzz::require(after.size() == 1 && files.contents(name) == rest);
  fuzz::require(found.bytes.has_value() != !found.warning.empty() || !found.bytes);
  if (found.bytes) {
    fuzz::require(found.bytes->size() <= limits.largestDescription);
    checkLines(*found.bytes, room);
  }
  return 0;
}
