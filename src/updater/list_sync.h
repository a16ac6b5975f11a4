// --sync: the list brought in step with the files of its area before a
// run's own passes. Files the list lacks are added as entries in the
// list's own form, with the description their archive carries; sizes that
// differ are corrected in place; with --prune, entries whose file is gone
// go with their continuation lines. Every other line stays as it was.
//
// Where new entries go: a list whose entries stand in name order keeps
// that order, each new entry going before the first entry whose name comes
// after it; any other list gets its new entries, in name order, after its
// last entry and that entry's continuation lines.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/area_listing.h"
#include "updater/area_check.h"

namespace morval {

struct ListConfig;

struct SyncRequest {
  std::vector<AreaFile> area;  // the area's files, as its listing gave them
  std::vector<std::string> alsoLeftOut;
  bool prune = false;
  std::size_t mostDescriptionLines = 10;
  std::string noDescription;  // code page 437: the description of a file without one
};

struct SyncSkip {
  std::string name;  // UTF-8
  std::string why;
};

// What the sync did, or in a trial would do. Names are UTF-8.
struct SyncOutcome {
  std::vector<std::string> added, corrected, removed;
  std::vector<SyncSkip> skipped;
  std::vector<std::string> warnings;  // archives that gave no description, and why
  std::vector<std::string> diff;      // the change as a unified diff of the list (code page 437)
  bool ran = false;                   // the sync made its change (or found none to make)
};

// A setting's UTF-8 text in code page 437: a character it lacks becomes
// "?", and bytes that are not UTF-8 are taken as code page 437 already.
std::string cp437OfSetting(std::string_view setting);

// A sync asked of a run, and what it did.
struct ListSync {
  SyncRequest request;
  SyncOutcome outcome;
};

// "3 added, 1 corrected, 0 removed".
std::string syncCountsText(long long added, long long corrected, long long removed);

// The lines a sync tells the operator: the archives that gave no
// description, the files and entries it left as they were, and its counts.
std::vector<std::string> syncLines(const SyncOutcome& outcome, bool trial);

// An entry to add, as the area gave it; the description is already in
// the lines it takes.
struct NewEntry {
  std::string dosName;  // code page 437, upper case
  std::uint64_t size = 0;
  FileDate date;
  std::vector<std::string> description;
};

// How the list writes its entries.
struct EntryForm {
  std::string continuationPrefix = std::string(32, ' ') + "| ";
  bool blankDateZero = false;
};

// The continuation lines' prefix the list uses (its blanks, then a mark and
// a blank where it has one), learned from its first continuation line with
// text; the default where it has none.
EntryForm entryFormOf(const std::vector<std::string>& lines, bool blankDateZero);

// The lines of a new entry: nothing when its size cannot be written so
// that the list reads it back.
std::vector<std::string> entryLines(const NewEntry& entry, const EntryForm& form);

// An entry line with its size made `size` in the size's own place and
// form; nothing when the size does not fit there.
std::optional<std::string> withSize(const std::string& line, std::uint64_t size);

// The change itself, over the list's lines (line 1 first), its findings
// and the new entries: the new lines, and `outcome` filled in with what
// was done and the diff.
std::vector<std::string> syncedLines(const std::vector<std::string>& lines,
                                     const std::vector<Finding>& findings,
                                     const std::vector<NewEntry>& additions, const EntryForm& form,
                                     const SyncRequest& request, SyncOutcome& outcome);

// The files of the area the findings ask to add; those that cannot be
// added are told in `outcome` as skipped.
std::vector<const AreaFile*> filesToAdd(const std::vector<Finding>& findings,
                                        const SyncRequest& request, SyncOutcome& outcome);

// The run's step: the list read, its area's archives looked into, the
// change written through MORVAL.TMP. On the runtime in use, inside a run.
void syncListPass(const ListConfig& config, const SyncRequest& request, SyncOutcome& outcome);

}  // namespace morval
