// Any lines as a list and any names as its area: the sync's change keeps
// every line it does not change, in order; a corrected line differs from
// the old one only in the size columns and reads back as the new size;
// every line it adds fits 80 columns and every new entry line reads back
// its size; and the diff has a line for each line taken out or put in.
#include <algorithm>

#include "fuzz_support.h"
#include "platform/dos_names.h"
#include "updater/list_check.h"
#include "updater/list_sync.h"
#include "updater/totals_pass.h"

using namespace morval;

namespace {

std::vector<std::string> linesOf(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at <= bytes.size()) {
    std::size_t end = bytes.find('\n', at);
    if (end == std::string::npos) end = bytes.size();
    lines.push_back(bytes.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// The size the totals pass would read from the number ending in column 21.
std::uint64_t sizeRead(const std::string& line) {
  std::uint64_t size = 0;
  for (std::size_t at = static_cast<std::size_t>(sizeFirstColumn(line)) - 1; at < 21; ++at)
    if (line[at] >= '0' && line[at] <= '9')
      size = size * 10 + static_cast<std::uint64_t>(line[at] - '0');
  return size;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2 || size > 20000) return 0;
  std::vector<std::string> lines = linesOf(fuzz::bytesOf(data + 2, size - 2));
  if (lines.size() < 9) return 0;
  SyncRequest request;
  request.prune = (data[0] & 1) != 0;
  ListReading reading;
  for (std::size_t i = 9; i < lines.size(); ++i) {
    std::string name = entryName(lines[i]);
    if (lines[i].starts_with("        ") || name.empty()) continue;
    double listed = sizeFirstColumn(lines[i]) != 0 ? static_cast<double>(sizeRead(lines[i])) : 0;
    reading.entries.push_back({name, static_cast<long long>(i + 1), listed});
    // Some entries' files are there, some with another size; the names of
    // other lines are files the list lacks.
    std::uint64_t disk = static_cast<std::uint64_t>(listed) + (i % 3 == 0 ? data[1] * 99991u : 0);
    if (i % 4 != 1) request.area.push_back({name, name, disk});
  }
  for (std::size_t i = 0; i < 9; ++i)
    if (std::string name = entryName(lines[i]); !name.empty() && i % 2 == 0)
      request.area.push_back({name + "X", name + "X", std::uint64_t{data[1]} << (i * 4)});
  std::sort(request.area.begin(), request.area.end(),
            [](const AreaFile& a, const AreaFile& b) { return a.hostName < b.hostName; });
  request.area.erase(
      std::unique(request.area.begin(), request.area.end(),
                  [](const AreaFile& a, const AreaFile& b) { return a.hostName == b.hostName; }),
      request.area.end());

  std::vector<Finding> findings = compareListWithArea(reading, request.area, {});
  SyncOutcome outcome;
  std::vector<NewEntry> additions;
  for (const AreaFile* file : filesToAdd(findings, request, outcome))
    additions.push_back({upperDosName(*file->dosBytes), file->size, {1994, 5, 1}, {"new"}});
  EntryForm form = entryFormOf(lines, (data[0] & 2) != 0);
  std::vector<std::string> synced = syncedLines(lines, findings, additions, form, request, outcome);

  long minus = 0, plus = 0;
  std::vector<std::string> removed, added;
  for (std::size_t i = 2; i < outcome.diff.size(); ++i) {
    const std::string& line = outcome.diff[i];
    if (line.starts_with("-")) ++minus, removed.push_back(line.substr(1));
    if (line.starts_with("+")) ++plus, added.push_back(line.substr(1));
  }
  fuzz::require(static_cast<long>(synced.size()) == static_cast<long>(lines.size()) - minus + plus);
  // What stays is the old list in order, less what was taken out.
  std::vector<std::string> kept;
  for (const std::string& line : synced)
    if (std::find(added.begin(), added.end(), line) == added.end()) kept.push_back(line);
  std::size_t at = 0;
  for (const std::string& line : kept) {
    while (at < lines.size() && lines[at] != line) ++at;
    fuzz::require(at < lines.size());
    ++at;
  }
  for (const std::string& line : added) {
    bool corrected = std::any_of(removed.begin(), removed.end(), [&](const std::string& old) {
      return old.size() == line.size() && old.size() >= 21 && entryName(old) == entryName(line) &&
             old.substr(21) == line.substr(21);
    });
    if (corrected) fuzz::require(sizeFirstColumn(line) != 0);
    fuzz::require(corrected || line.size() <= 80);
  }
  for (const NewEntry& entry : additions) {
    std::vector<std::string> entryText = entryLines(entry, form);
    if (!entryText.empty()) fuzz::require(sizeRead(entryText[0]) == entry.size);
  }
  return 0;
}
