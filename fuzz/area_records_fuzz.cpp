// What a run over many areas reads: any bytes as a list of areas, as an
// area's standard output, and as the texts of a record that an area's run
// wrote. The list's areas, written back one a line in quotes, read back
// the same, and so does its text in UTF-16; an area's output always gives
// the area its lines and the board its total; and a record the writer made
// reads back to the same values after any DOS lines, whatever its texts.
#include <nlohmann/json.hpp>

#include "fuzz_support.h"
#include "host/area_list_text.h"
#include "host/json_record.h"
#include "host/many_areas.h"
#include "platform/cp437.h"

using namespace morval;

namespace {

std::string inUtf16(const std::u32string& text, bool bigEndian) {
  std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  auto unit = [&](char32_t u) {
    char high = static_cast<char>(u >> 8), low = static_cast<char>(u & 0xFF);
    bytes += bigEndian ? std::string{high, low} : std::string{low, high};
  };
  for (char32_t c : text) {
    if (c < 0x10000) {
      unit(c);
    } else {
      unit(0xD800 + ((c - 0x10000) >> 10));
      unit(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
  }
  return bytes;
}

std::vector<std::string> areasOf(const std::string& bytes) {
  return areaLinesOf(areaListAsUtf8(bytes, cp437TextToUtf8));
}

void checkAreaList(const std::string& bytes) {
  std::vector<std::string> areas = areasOf(bytes);
  // A UTF-8 mark keeps the bytes after it as they are, UTF-8 or not.
  std::string quoted = "\xEF\xBB\xBF";
  for (const std::string& area : areas) {
    fuzz::require(area.find('\n') == std::string::npos);
    quoted += "\"" + area + "\"\r\n";
  }
  fuzz::require(areasOf(quoted) == areas);
  std::string text = areaListAsUtf8(bytes, cp437TextToUtf8);
  if (std::optional<std::u32string> decoded = decodeUtf8(text)) {
    fuzz::require(areasOf(inUtf16(*decoded, false)) == areas);
    fuzz::require(areasOf(inUtf16(*decoded, true)) == areas);
  }
}

// An area's run that ended by itself after writing the output.
ChildEnd exitedWith(const std::string& output) {
  ChildEnd child;
  child.started = child.exited = true;
  child.output = output;
  return child;
}

// What the board makes of an area's end: its lines, its total.
void tellOfArea(const AreaEnd& end) {
  for (const std::string& line : areaLines(end)) fuzz::require(line.starts_with(end.area + ": "));
  areaDiff(end);
  BoardTotals totals;
  totals.add(end.record);
  fuzz::require(totals.areas == 1 && !totalLine(totals).empty());
  fuzz::require(totalJson(totals).is_object());
  fuzz::require(totals.exitStatus() == 0 || totals.firstFailure.has_value());
}

void checkChildOutput(const std::string& output, std::uint8_t how) {
  ChildEnd child = exitedWith(output);
  child.started = (how & 1) != 0;
  child.notStarted = "cannot start";
  child.exited = (how & 2) != 0;
  child.exitStatus = how >> 4;
  child.signal = how >> 2;
  AreaEnd end = areaEndOf("AREA", child);
  fuzz::require(end.object.is_object() && end.object["area"] == "AREA");
  tellOfArea(end);
  // The object the board keeps, written again as an area's run writes it,
  // reads back the same.
  AreaEnd again = areaEndOf("AREA", exitedWith(jsonLine(end.object)));
  fuzz::require(again.object == end.object && again.dosOutput.empty());
  fuzz::require(recordJson(again.record) == recordJson(end.record));
}

// The input's texts, each as UTF-8, handed out in turn.
class Texts {
 public:
  explicit Texts(const std::string& bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
      std::size_t end = std::min(bytes.find('\n', at), bytes.size());
      texts_.push_back(cp437TextToUtf8(bytes.substr(at, end - at)));
      at = end + 1;
    }
  }
  std::string next() { return next_ < texts_.size() ? texts_[next_++] : std::string(); }
  std::vector<std::string> some(std::size_t count) {
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < count && next_ < texts_.size(); ++i) texts.push_back(next());
    return texts;
  }

 private:
  std::vector<std::string> texts_;
  std::size_t next_ = 0;
};

RunRecord recordFrom(const std::uint8_t* data, Texts& texts) {
  RunRecord record;
  record.path = "AREA";
  record.exitStatus = data[1] % 8;
  record.outcome = outcomeOfStatus(record.exitStatus);
  record.trial = (data[0] & 0x10) != 0;
  if (data[0] & 0x20) {
    RunSummary summary;
    summary.entryCount = data[2] * 1000003LL;
    summary.totalBytes = static_cast<double>(data[3]) * 4294967311.0;  // whole, above 32 bits
    summary.headerLine = data[2] % 10;
    record.summary = summary;
  }
  if (data[0] & 0x40) record.cause = texts.next();
  if (data[0] & 0x80) record.dosOutput = texts.next();
  record.warnings = texts.some(data[1] >> 6);
  record.trialReport = texts.some((data[1] >> 3) & 3);
  if (data[2] & 1) {
    SyncOutcome sync;
    sync.ran = true;
    sync.added = texts.some(data[3] & 3);
    sync.corrected = texts.some((data[3] >> 2) & 3);
    sync.removed = texts.some((data[3] >> 4) & 3);
    for (int i = 0; i < (data[3] >> 6); ++i) sync.skipped.push_back({texts.next(), texts.next()});
    sync.warnings = texts.some(1);
    record.sync = sync;
  }
  return record;
}

void checkRecordReadBack(const std::uint8_t* data, const std::string& bytes) {
  Texts texts(bytes);
  std::string dosLines = texts.next();
  RunRecord record = recordFrom(data, texts);
  std::string line = jsonLine(recordJson(record));
  std::string output = dosLines.empty() ? line + "\n" : dosLines + "\n" + line + "\n";
  AreaEnd end = areaEndOf("AREA", exitedWith(output));
  fuzz::require(recordJson(end.record) == recordJson(record));
  fuzz::require(end.dosOutput == (dosLines.empty() ? "" : dosLines + "\n"));
  tellOfArea(end);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  std::string bytes = fuzz::bytesOf(data + 4, size - 4);
  checkAreaList(bytes);
  checkChildOutput(bytes, data[0]);
  checkRecordReadBack(data, bytes);
  return 0;
}
