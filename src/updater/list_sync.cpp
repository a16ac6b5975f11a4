// The sync works on the list's lines held whole: the findings come from
// the check's own matching, the change is a sequence of kept, removed and
// added lines, and that sequence gives both the new list and its diff.
#include "updater/list_sync.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <unordered_map>

#include "platform/archive_description.h"
#include "platform/cp437.h"
#include "platform/dos_names.h"
#include "platform/platform.h"
#include "services/dos_commands.h"
#include "services/operator_notes.h"
#include "services/runtime.h"
#include "services/seq_file.h"
#include "services/text.h"
#include "updater/diz_text.h"
#include "updater/list_check.h"
#include "updater/list_config.h"
#include "updater/step_notes.h"
#include "updater/totals_pass.h"

namespace morval {

namespace {

constexpr int kListChannel = 1;
constexpr int kWorkChannel = 2;
// Columns are counted from 1 as in the list's layout while string indexes start at 0, so code that
// cuts or pads a line takes one off the column: the description in column 33 starts at index 32.
constexpr std::size_t kLineWidth = 80;
constexpr std::size_t kNameWidth = 12;
constexpr std::size_t kSizeEnd = 21;     // the column a size ends in
constexpr std::size_t kDateColumn = 24;  // mm-dd-yy
constexpr std::size_t kDescriptionColumn = 33;
constexpr std::size_t kContinuationBlanks = 8;  // what makes a line a continuation line
constexpr std::size_t kDiffContext = 3;

// A line of eight or more blanks and nothing else counts too, since the search then gives npos,
// which is larger than any width. An empty line or a shorter blank one does not, so it ends the
// entry above it.
bool isContinuation(const std::string& line) {
  return line.size() >= kContinuationBlanks && line.find_first_not_of(' ') >= kContinuationBlanks;
}

// A separator goes in wherever the digits still to come are a multiple of three: 1234567 gets one
// before the 2 and one before the 5, giving 1,234,567. A separator of 0 asks for the bare digits.
std::string withSeparators(std::uint64_t size, char separator) {
  std::string digits = std::to_string(size);
  if (separator == 0) return digits;
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += separator;
    out += digits[i];
  }
  return out;
}

// The size written to end in column 21 after a name of `nameLength`: with
// a blank between, or glued on from column 13 where the name fills 1-12,
// as the totals pass reads it.
bool sizeFits(std::size_t nameLength, std::size_t sizeLength) {
  // Without this check the unsigned subtraction below would wrap for a size longer than 21
  // characters and pass as a very high column.
  if (sizeLength > kSizeEnd) return false;
  std::size_t first = kSizeEnd - sizeLength + 1;
  // After a name of 12 a size of 8 characters starts in column 14, with a blank between, and one
  // of 9 starts in column 13, glued on. One of 10 would start in column 12, inside the name, and
  // does not fit.
  return first >= nameLength + 2 || (nameLength == kNameWidth && first == kNameWidth + 1);
}

// Only the last two digits are kept, so a year given as 1994 or as 94 comes out as 94 either way.
std::string twoDigits(int value) {
  return std::string(1, static_cast<char>('0' + value / 10 % 10)) +
         static_cast<char>('0' + value % 10);
}

// The blank takes the place of the month's leading zero, as in " 1-05-94", so the date stays eight
// characters wide and the columns after it do not move. The day keeps its zero.
std::string dateText(const FileDate& date, bool blankZero) {
  std::string text = twoDigits(date.month) + "-" + twoDigits(date.day) + "-" + twoDigits(date.year);
  if (blankZero && text[0] == '0') text[0] = ' ';
  return text;
}

// For a line of blanks the search gives npos, and npos + 1 wraps to 0, so the whole line is
// erased.
std::string trimmedRight(std::string line) {
  line.erase(line.find_last_not_of(' ') + 1);
  return line;
}

// The key that names are ordered by. Names from the list and names of new entries must both go
// through it, or comparing them would not give one common order.
std::string preparedName(const std::string& name) { return upperDosName(withoutTrailingDot(name)); }

// An entry line the sync may take out or place new entries by: a DOS
// name, and a size where the totals pass finds one.
bool isFileEntry(const std::string& line) {
  if (isContinuation(line)) return false;
  std::string name = entryName(line);
  return !name.empty() && isDosFileName(name) && sizeFirstColumn(line) != 0;
}

// --- The change as a sequence of lines, and its diff --------------------------

struct Change {
  // A corrected line has no kind of its own: it is a remove followed by an add. The old list is
  // the keep and remove lines in order, the new list the keep and add lines.
  enum Kind { keep, remove, add } kind = keep;
  std::string line;
};

std::string diffRange(std::size_t first, std::size_t count) {
  if (count == 0) return std::to_string(first == 0 ? 0 : first - 1) + ",0";
  return count == 1 ? std::to_string(first) : std::to_string(first) + "," + std::to_string(count);
}

// Gives nothing at all, not even the two file lines, when every line is kept. syncListPass relies
// on that to tell whether the list has to be written.
std::vector<std::string> unifiedDiff(const std::vector<Change>& changes) {
  std::vector<std::string> out;
  std::vector<std::size_t> changed;
  for (std::size_t i = 0; i < changes.size(); ++i)
    if (changes[i].kind != Change::keep) changed.push_back(i);
  if (changed.empty()) return out;
  out = {"--- ZKFILES.BBS", "+++ ZKFILES.BBS"};
  std::size_t at = 0;
  while (at < changed.size()) {
    std::size_t begin = changed[at] > kDiffContext ? changed[at] - kDiffContext : 0;
    std::size_t last = at;
    // Changes at most six places apart share a hunk, because three lines of context on each side
    // would overlap. With changes at 10 and 16 the first context would run to 13 and the second
    // start at 13; at 10 and 17 they only touch, and two hunks are written.
    while (last + 1 < changed.size() && changed[last + 1] - changed[last] <= 2 * kDiffContext)
      ++last;
    std::size_t end = std::min(changes.size(), changed[last] + kDiffContext + 1);
    // Both line numbers are counted from the start of the sequence, as added lines do not move the
    // old number on and removed lines do not move the new one.
    std::size_t oldFirst = 1, newFirst = 1;
    for (std::size_t i = 0; i < begin; ++i) {
      oldFirst += changes[i].kind != Change::add;
      newFirst += changes[i].kind != Change::remove;
    }
    std::size_t oldCount = 0, newCount = 0;
    std::vector<std::string> body;
    for (std::size_t i = begin; i < end; ++i) {
      const Change& change = changes[i];
      oldCount += change.kind != Change::add;
      newCount += change.kind != Change::remove;
      const char* mark = change.kind == Change::keep ? " " : change.kind == Change::add ? "+" : "-";
      body.push_back(mark + change.line);
    }
    out.push_back("@@ -" + diffRange(oldFirst, oldCount) + " +" + diffRange(newFirst, newCount) +
                  " @@");
    out.insert(out.end(), body.begin(), body.end());
    at = last + 1;
  }
  return out;
}

// --- What the findings ask for ---------------------------------------------------

struct Edits {
  // Both members hold line numbers of the list as it was read, counted from 1. They stay valid
  // while syncedLines walks that list, because new lines go into the change sequence and never
  // into the list itself.
  std::map<long long, std::uint64_t> sizes;  // by line
  std::set<long long> removals;              // entry lines
};

Edits editsOf(const std::vector<std::string>& lines, const std::vector<Finding>& findings,
              const SyncRequest& request, SyncOutcome& outcome) {
  Edits edits;
  for (const Finding& finding : findings) {
    // A finding without a line has nothing in the list to edit. One with a line must come from
    // these same lines, as its number is used as an index unchecked.
    if (!finding.line) continue;
    const std::string& line = lines[static_cast<std::size_t>(*finding.line - 1)];
    switch (finding.kind) {
      case FindingKind::sizeDiffers:
        // The new size is tried here and the result thrown away, so that only sizes that fit are
        // noted. syncedLines takes the result of the same call without checking it again.
        if (withSize(line, *finding.diskSize)) {
          edits.sizes[*finding.line] = *finding.diskSize;
          outcome.corrected.push_back(finding.name);
        } else {
          outcome.skipped.push_back({finding.name, "its size does not fit the size columns"});
        }
        break;
      case FindingKind::listedNotOnDisk:
        if (!request.prune) {
          outcome.skipped.push_back({finding.name, "its file is gone (--prune removes it)"});
        } else if (!isFileEntry(line)) {
          // Pruning takes out whole lines, so a line that does not pass as a file's entry is left
          // in place and told, even when pruning was asked for.
          outcome.skipped.push_back({finding.name, "its line is not a file's entry"});
        } else {
          edits.removals.insert(*finding.line);
          outcome.removed.push_back(finding.name);
        }
        break;
      case FindingKind::listedTwice:
        outcome.skipped.push_back({finding.name, "listed twice (first on line " +
                                                     std::to_string(*finding.otherLine) + ")"});
        break;
      default:
        break;
    }
  }
  return edits;
}

// The lines to place and the name they are placed by.
struct Placed {
  std::string name;
  std::vector<std::string> lines;
};

std::vector<Placed> placedEntries(const std::vector<NewEntry>& additions, const EntryForm& form,
                                  SyncOutcome& outcome) {
  std::vector<Placed> placed;
  for (const NewEntry& entry : additions) {
    std::vector<std::string> lines = entryLines(entry, form);
    std::string name = cp437TextToUtf8(entry.dosName);
    if (lines.empty()) {
      outcome.skipped.push_back({name, "its size does not fit the size columns"});
      continue;
    }
    outcome.added.push_back(name);
    placed.push_back({preparedName(entry.dosName), std::move(lines)});
  }
  // syncedLines places the entries with one index that only moves forward, so they have to be in
  // name order before the walk starts.
  std::sort(placed.begin(), placed.end(),
            [](const Placed& a, const Placed& b) { return a.name < b.name; });
  return placed;
}

bool entriesInNameOrder(const std::vector<std::string>& lines) {
  std::string previous;
  for (std::size_t i = kHeaderRegionLines; i < lines.size(); ++i) {
    if (!isFileEntry(lines[i])) continue;
    std::string name = preparedName(entryName(lines[i]));
    // Equal names beside each other still count as ordered; one step back anywhere makes the whole
    // list unordered, and all new entries then go after the last entry. A list without entries
    // counts as ordered.
    if (name < previous) return false;
    previous = name;
  }
  return true;
}

// The index after the last file entry and its continuation lines; after
// the header region where there is no entry.
std::size_t afterLastEntry(const std::vector<std::string>& lines) {
  std::size_t after = std::min(lines.size(), std::size_t{kHeaderRegionLines});
  for (std::size_t i = kHeaderRegionLines; i < lines.size(); ++i)
    if (isFileEntry(lines[i])) {
      after = i + 1;
      while (after < lines.size() && isContinuation(lines[after])) ++after;
    }
  return after;
}

}  // namespace

// The first continuation line that starts left of column 41 sets the style for new entries. When
// there is none, the form keeps its default prefix.
EntryForm entryFormOf(const std::vector<std::string>& lines, bool blankDateZero) {
  EntryForm form;
  form.blankDateZero = blankDateZero;
  for (std::size_t i = kHeaderRegionLines; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    std::size_t text = line.find_first_not_of(' ');
    if (!isContinuation(line) || text == std::string::npos || text >= kLineWidth / 2) continue;
    // The unsigned value matters: std::isalnum is undefined for a negative char, which bytes of
    // 80h and up can be.
    auto mark = static_cast<unsigned char>(line[text]);
    // A single sign followed by a blank is taken as part of the prefix: 32 blanks and "| more
    // text" give a prefix of 34 characters. A letter, a digit or a byte of 80h or more is taken as
    // text, and the prefix is then the blanks alone.
    bool marked = mark > 0x20 && mark < 0x7F && !std::isalnum(mark) && text + 1 < line.size() &&
                  line[text + 1] == ' ';
    form.continuationPrefix = line.substr(0, marked ? text + 2 : text);
    break;
  }
  return form;
}

std::vector<std::string> entryLines(const NewEntry& entry, const EntryForm& form) {
  std::string size = withSeparators(entry.size, ',');
  // Dropping the separators can make room: after a name of 12, 12,345,678 would start in column 12
  // and does not fit, but 12345678 starts in column 14 and does. An empty result tells
  // placedEntries to skip the file.
  if (!sizeFits(entry.dosName.size(), size.size())) size = withSeparators(entry.size, 0);
  if (!sizeFits(entry.dosName.size(), size.size())) return {};
  std::string line = entry.dosName;
  // Pads the name so that the size ends in column 21: "1,234" pads it to 16 characters and fills
  // columns 17 to 21. The fit check above ensures that this never cuts the name.
  line.resize(kSizeEnd - size.size(), ' ');
  line += size;
  line.resize(kDateColumn - 1, ' ');
  line += dateText(entry.date, form.blankDateZero);
  line.resize(kDescriptionColumn - 1, ' ');
  std::vector<std::string> lines;
  for (const std::string& part : entry.description) {
    lines.push_back(trimmedRight((lines.empty() ? line : form.continuationPrefix) + part));
  }
  // An entry without any description text still needs its line with name, size and date.
  if (lines.empty()) lines.push_back(trimmedRight(line));
  return lines;
}

std::optional<std::string> withSize(const std::string& line, std::uint64_t size) {
  int first = sizeFirstColumn(line);
  if (first == 0) return std::nullopt;
  auto oldFirst = static_cast<std::size_t>(first);
  std::string old = line.substr(oldFirst - 1, kSizeEnd - oldFirst + 1);
  // The list's own separator is kept, so a size written 1.234 is corrected with dots. An old size
  // without one, such as 999, is tried with commas first. Either way the bare digits are the
  // second try.
  std::size_t mark = old.find_first_of(",.");
  std::string nameEnd = line.substr(0, oldFirst - 1);
  std::size_t nameLength = trimmedRight(nameEnd).size();
  for (char separator : {mark == std::string::npos ? ',' : old[mark], char{0}}) {
    std::string digits = withSeparators(size, separator);
    if (!sizeFits(nameLength, digits.size())) continue;
    std::string changed = line;
    // Starts at whichever size reaches further left, so no old digit is left over. With 1,234,567
    // in columns 13 to 21 and a new size of 999, all nine columns are replaced by six blanks and
    // 999. As many characters go in as come out, so the date and description stay where they are.
    std::size_t from = std::min(oldFirst, kSizeEnd - digits.size() + 1);
    changed.replace(from - 1, kSizeEnd - from + 1,
                    std::string(kSizeEnd - from + 1 - digits.size(), ' ') + digits);
    return changed;
  }
  return std::nullopt;
}

std::vector<std::string> syncedLines(const std::vector<std::string>& lines,
                                     const std::vector<Finding>& findings,
                                     const std::vector<NewEntry>& additions, const EntryForm& form,
                                     const SyncRequest& request, SyncOutcome& outcome) {
  Edits edits = editsOf(lines, findings, request, outcome);
  std::vector<Placed> placed = placedEntries(additions, form, outcome);
  bool sorted = entriesInNameOrder(lines);
  std::size_t tail = afterLastEntry(lines);
  std::vector<Change> changes;
  std::size_t next = 0;  // the next entry to place
  // Moves `next` past each entry it places, so the calls below share one position and no entry is
  // placed twice.
  auto placeWhile = [&](auto goesHere) {
    for (; next < placed.size() && goesHere(placed[next]); ++next)
      for (const std::string& line : placed[next].lines) changes.push_back({Change::add, line});
  };
  bool removing = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    auto number = static_cast<long long>(i + 1);
    // In an ordered list these are the entries whose names come after the last one listed; in an
    // unordered list they are all of the new entries. They go in ahead of whatever follows the
    // last entry, such as a footer.
    if (i == tail) placeWhile([](const Placed&) { return true; });
    if (sorted && i >= kHeaderRegionLines && isFileEntry(line)) {
      std::string name = preparedName(entryName(line));
      // With A.ZIP and D.ZIP listed, a new B.ZIP goes directly above the line of D.ZIP and so
      // below the continuation lines of A.ZIP. E.ZIP waits for the tail.
      placeWhile([&](const Placed& entry) { return entry.name < name; });
    }
    // Continuation lines leave the flag as it is, so a removed entry takes its description along.
    // The next line of any other sort sets it anew.
    if (!isContinuation(line)) removing = edits.removals.count(number) != 0;
    if (removing) {
      changes.push_back({Change::remove, line});
    } else if (auto size = edits.sizes.find(number); size != edits.sizes.end()) {
      changes.push_back({Change::remove, line});
      changes.push_back({Change::add, *withSize(line, size->second)});
    } else {
      changes.push_back({Change::keep, line});
    }
  }
  // When the list ends with its last entry, the tail index equals the number of lines and the loop
  // never reaches it, so the remaining entries are placed here.
  placeWhile([](const Placed&) { return true; });
  outcome.diff = unifiedDiff(changes);
  std::vector<std::string> result;
  for (const Change& change : changes)
    if (change.kind != Change::remove) result.push_back(change.line);
  return result;
}

std::string cp437OfSetting(std::string_view setting) {
  std::optional<std::u32string> characters = decodeUtf8(setting);
  // A setting that is not valid UTF-8 is taken to be in the list's code page already and passed on
  // byte for byte. Otherwise each character becomes one byte, so é (C3 A9) turns into 82h, and one
  // that code page 437 lacks becomes a question mark.
  if (!characters) return std::string(setting);
  std::string bytes;
  for (char32_t c : *characters) bytes += static_cast<char>(unicodeToCp437(c).value_or('?'));
  return bytes;
}

std::string syncCountsText(long long added, long long corrected, long long removed) {
  return std::to_string(added) + " added, " + std::to_string(corrected) + " corrected, " +
         std::to_string(removed) + " removed";
}

// The line of counts comes last and is there even when all three are zero. A trial changes only
// how that line starts.
std::vector<std::string> syncLines(const SyncOutcome& outcome, bool trial) {
  std::vector<std::string> lines;
  for (const std::string& warning : outcome.warnings)
    lines.push_back("warning: no description from " + warning);
  for (const SyncSkip& skip : outcome.skipped)
    lines.push_back("sync left " + skip.name + " as it is: " + skip.why);
  auto count = [](const std::vector<std::string>& names) {
    return static_cast<long long>(names.size());
  };
  lines.push_back(
      std::string(trial ? "sync (trial): " : "sync: ") +
      syncCountsText(count(outcome.added), count(outcome.corrected), count(outcome.removed)));
  return lines;
}

// The pointers returned point into request.area, which must outlive them. Each file in the result
// has a DOS name, so the caller may read `dosBytes` unchecked.
std::vector<const AreaFile*> filesToAdd(const std::vector<Finding>& findings,
                                        const SyncRequest& request, SyncOutcome& outcome) {
  std::unordered_map<std::string, const AreaFile*> byHostName;
  for (const AreaFile& file : request.area) byHostName.emplace(file.hostName, &file);
  std::set<std::string> secondOfOneDosName;
  for (const Finding& finding : findings)
    if (finding.kind == FindingKind::oneDosNameForTwo) secondOfOneDosName.insert(finding.name);
  std::vector<const AreaFile*> files;
  for (const Finding& finding : findings) {
    if (finding.kind != FindingKind::onDiskNotListed) continue;
    // The findings must come from a comparison with this same area: at() throws for a name that is
    // not in it.
    const AreaFile* file = byHostName.at(finding.name);
    if (!file->dosBytes || !isDosFileName(*file->dosBytes))
      outcome.skipped.push_back({finding.name, "it has no DOS name"});
    else if (secondOfOneDosName.count(finding.name) != 0)
      outcome.skipped.push_back({finding.name, "another file has its DOS name"});
    else if (file->size == 0)
      outcome.skipped.push_back({finding.name, "it is empty"});
    else
      files.push_back(file);
  }
  // Only files that the setting alone leaves out are told here; those left out without it are
  // passed over in silence.
  for (const AreaFile& file : request.area)
    if (!leftOutOfListing(file, {}) && leftOutOfListing(file, request.alsoLeftOut))
      outcome.skipped.push_back({file.hostName, "MORVAL_CHECK_IGNORE leaves it out"});
  return files;
}

namespace {

std::vector<std::string> readWholeList() {
  std::vector<std::string> lines;
  openInput(text("ZKFILES.BBS"), kListChannel);
  text line;
  while (!atEnd(kListChannel)) {
    line = readLine(kListChannel);
    lines.emplace_back(line.bytes());
  }
  close(kListChannel);
  return lines;
}

ListReading entriesOf(const std::vector<std::string>& lines) {
  ListReading reading;
  UnreadSizes told;  // the totals pass tells the sysop of these
  text line;
  // The numbers given to the entries count the header lines as well, so a finding's line leads
  // straight back to the same element of `lines`.
  for (std::size_t i = kHeaderRegionLines; i < lines.size(); ++i) {
    line = text(lines[i]);
    if (auto entry = listedEntryOf(line, static_cast<long long>(i + 1), told))
      reading.entries.push_back(*entry);
  }
  return reading;
}

std::string areaPathOf(const std::string& name) {
  DosFiles& files = platform().files;
  int drive = files.currentDrive();
  DosResult<std::string> directory = files.currentDirectory(drive);
  std::string path = std::string(1, static_cast<char>('A' + drive)) + ":\\";
  if (directory.ok() && !directory.value.empty()) path += directory.value + "\\";
  return path + name;
}

std::vector<std::string> descriptionOf(const AreaFile& file, const EntryForm& form,
                                       const SyncRequest& request, SyncOutcome& outcome) {
  // The first line has 48 columns, from 33 to 80; later lines have what the prefix leaves, 46
  // after one of 34. The cap on the prefix keeps at least one column and stops the unsigned
  // subtraction from wrapping.
  DescriptionRoom room{kLineWidth - (kDescriptionColumn - 1),
                       kLineWidth - std::min(form.continuationPrefix.size(), kLineWidth - 1),
                       request.mostDescriptionLines};
  std::string name = upperDosName(*file.dosBytes);
  if (mayHoldDescription(name)) {
    ArchiveDescription found = readArchiveDescription(platform().files, areaPathOf(name));
    // A warning is passed on whether or not bytes came with it, so a file can have both a warning
    // and a description.
    if (!found.warning.empty())
      outcome.warnings.push_back(cp437TextToUtf8(name) + ": " + found.warning);
    if (found.bytes) {
      std::vector<std::string> lines = descriptionLines(*found.bytes, room);
      // A description that comes to no lines counts as none, and the text set for files without
      // one is used below.
      if (!lines.empty()) return lines;
    }
  }
  return descriptionLines(request.noDescription, room);
}

void writeWholeList(const std::vector<std::string>& lines) {
  openOutput(text("MORVAL.TMP"), kWorkChannel);
  text line;
  for (const std::string& bytes : lines) {
    line = text(bytes);
    writeLine(kWorkChannel, line);
  }
  // The work file has to be closed before COPY reads it, and copied before DEL takes it away.
  close(kWorkChannel);
  runCommand(text("COPY MORVAL.TMP ZKFILES.BBS >NUL:"));
  runCommand(text("DEL MORVAL.TMP"));
}

}  // namespace

void syncListPass(const ListConfig& config, const SyncRequest& request, SyncOutcome& outcome) {
  noteStep(StepNote{RunStep::syncingList, "ZKFILES.BBS"});
  std::vector<std::string> lines = readWholeList();
  // A list that ends inside its header fails the totals pass as it is.
  if (lines.size() < std::size_t{kHeaderRegionLines}) return;
  std::vector<Finding> findings =
      compareListWithArea(entriesOf(lines), request.area, request.alsoLeftOut);
  // The form is read before any description is, because the width of its continuation prefix
  // decides how the description is broken into lines.
  EntryForm form = entryFormOf(lines, config.stripDateZero.bytes() == "Y");
  std::vector<NewEntry> additions;
  for (const AreaFile* file : filesToAdd(findings, request, outcome))
    additions.push_back({upperDosName(*file->dosBytes), file->size, file->modified,
                         descriptionOf(*file, form, request, outcome)});
  std::vector<std::string> synced = syncedLines(lines, findings, additions, form, request, outcome);
  // With no change the list is not written at all, so the file on disk stays untouched.
  if (!outcome.diff.empty()) writeWholeList(synced);
  outcome.ran = true;  // a failed write is told by the run's cause line instead
}

}  // namespace morval
