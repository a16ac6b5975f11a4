// The walk from a DOS path to a host path, the same on every host: which
// host entry a DOS name part stands for, the walk of the parts from the
// drive's root, and the current directory's DOS name.
//
// A DOS name part stands for the host entry of exactly that name, else the
// first host name in byte order with the same letters in any case, else
// (when allowed) the entry whose short name of the file system's own it
// is, else the first long name whose short form it is. Directories
// are found by their short form too; the last part of a name that is to be
// written, created or deleted only by its own letters, so that "MORVAL.TMP"
// never truncates or deletes a "morval.tmp.old". A name not found keeps
// the rest of its parts as they were typed, so the operator is shown the
// path the program meant. The current directory has the DOS name of the
// host names on the way to it, and only when that name leads back to it.
//
// Each host supplies its raw directory calls as a type that satisfies
// Directories below, the way open_handles.h takes the host's part of an
// open file.
#pragma once

#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dos_codes.h"
#include "platform/dos_files.h"
#include "platform/dos_names.h"

namespace morval {

// For a host whose listing tells nothing the walk keeps.
struct NoAttributes {};

// Where a DOS path leads on the host.
template <class String, class Attributes>
struct WalkedPath {
  DosStatus status;  // the drive or a directory on the way is missing
  int drive = 0;
  String path;              // the host path of the last part
  bool exists = false;      // the last part names an existing entry
  Attributes attributes{};  // of that entry, as the listing told them
};

// The parts of a host path between its separators.
template <class String>
std::vector<String> hostPathParts(const String& path,
                                  const typename String::value_type* separators) {
  std::vector<String> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find_first_of(separators, start);
    if (end == String::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// The host entry a DOS name part stands for in a directory.
template <class String, class Error, class Attributes>
struct DirectoryEntry {
  Error error{};
  std::optional<String> name;
  Attributes attributes{};
};

// What a listing hands each entry to.
template <class String, class Attributes>
using EachListed = void (*)(const String&, const Attributes&);

// A host's raw directory calls, as the walk makes them.
template <class Host>
concept Directories = requires(Host& host, const typename Host::String& path,
                               const std::string& dosName, std::string_view dosPart,
                               typename Host::Error error,
                               const typename Host::Attributes& attributes,
                               EachListed<typename Host::String, typename Host::Attributes> each,
                               bool allowShortForm, int drive) {
  // The host's path text, its error number (0: none), what its listing tells of an entry.
  typename Host::String;
  typename Host::Error;
  typename Host::Attributes;
  // Of two host names for one DOS name, the one on the way to the cwd is meant (case counts).
  requires std::same_as<decltype(Host::kWayToCwdDecides), const bool>;
  // The path one name further down.
  { Host::join(path, path) } -> std::same_as<typename Host::String>;
  // A DOS name part as a host name.
  { Host::hostText(dosPart) } -> std::same_as<typename Host::String>;
  // A host name as DOS text; none if it has none.
  { Host::dosText(path) } -> std::same_as<std::optional<std::string>>;
  // Whether the part may name an entry at all (a last part that may not: a broken path).
  { Host::mayName(dosPart) } -> std::same_as<bool>;
  // The entry of exactly that name (or its file system's short name): none, the listing decides.
  {
    host.lookExact(path, dosName, allowShortForm)
    } -> std::same_as<std::optional<
        DirectoryEntry<typename Host::String, typename Host::Error, typename Host::Attributes>>>;
  // each(name, attributes) but for "." and ".."; a failed listing's error (0: search only).
  { host.list(path, each) } -> std::same_as<typename Host::Error>;
  // Whether an entry is a directory (one from the way to the cwd has Attributes{}).
  { host.isDirectory(path, attributes) } -> std::same_as<bool>;
  // The DOS status of a look that failed.
  { host.notFound(error) } -> std::same_as<DosStatus>;
  // The host's DOS calls.
  { host.currentDrive() } -> std::same_as<int>;
  { host.currentDirectory(drive) } -> std::same_as<DosResult<std::string>>;
  // The host directory a walk on the drive starts from; nothing for no drive.
  { host.walkRoot(drive) } -> std::same_as<std::optional<typename Host::String>>;
  // The host names from the drive's root to the cwd; nothing when the drive does not hold it.
  { host.cwdBelowRoot(drive) } -> std::same_as<std::optional<std::vector<typename Host::String>>>;
  // Whether a host path is the current directory.
  { host.leadsToCwd(path) } -> std::same_as<bool>;
};

template <Directories Host>
class DosPathWalk {
 public:
  using String = typename Host::String;
  using Error = typename Host::Error;
  using Attributes = typename Host::Attributes;
  using Walked = WalkedPath<String, Attributes>;
  using Entry = DirectoryEntry<String, Error, Attributes>;

  explicit DosPathWalk(Host& directories) : host_(directories) {}

  Walked resolve(const std::string& dosPath, bool forWriting);
  Entry findEntry(const String& directory, const std::string& dosPart, bool allowShortForm);
  // The DOS name of a drive's current directory ("" for the root, and for
  // every drive but the current one, which stay at their root).
  DosResult<std::string> currentDirectory(int drive);

 private:
  class PartsWalk;

  Host& host_;
};

// The walk of one path's parts, from the drive's root down.
template <Directories Host>
class DosPathWalk<Host>::PartsWalk {
 public:
  PartsWalk(DosPathWalk& walk, Walked& name, std::vector<std::string> parts,
            std::vector<String> toCwd)
      : walk_(walk), name_(name), parts_(std::move(parts)), toCwd_(std::move(toCwd)) {}

  Walked from(const String& root, bool forWriting) {
    directory_ = root;
    for (std::size_t i = 0; i + 1 < parts_.size(); ++i) {
      Entry entry = entryOf(i, true);
      if (entry.error != Error{} || !entry.name)
        return brokenAt(i, walk_.host_.notFound(entry.error));
      String next = Host::join(directory_, *entry.name);
      if (!walk_.host_.isDirectory(next, entry.attributes))
        return brokenAt(i, DosStatus::fail(dos::kPathNotFound));
      directory_ = next;
    }
    if (parts_.empty()) {
      name_.path = directory_;
      name_.exists = true;
      return name_;
    }
    Entry last = entryOf(parts_.size() - 1, !forWriting);
    if (last.error != Error{} || (!last.name && !Host::mayName(parts_.back()))) {
      name_.status = walk_.host_.notFound(last.error);
      return name_;
    }
    name_.exists = last.name.has_value();
    name_.attributes = last.attributes;
    name_.path = Host::join(directory_, last.name.value_or(typedAt(parts_.size() - 1)));
    return name_;
  }

 private:
  // Where two host names answer to one DOS name, the one on the way to the
  // current directory is the one meant: sibling directories differing in
  // case each stay their own.
  Entry entryOf(std::size_t i, bool allowShortForm) {
    onWayToCwd_ = onWayToCwd_ && i < toCwd_.size();
    if (onWayToCwd_) {
      std::optional<std::string> asDos = Host::dosText(toCwd_[i]);
      NameMatch match = asDos ? matchDosName(parts_[i], *asDos) : NameMatch::none;
      if (match == NameMatch::sameLetters || (match == NameMatch::shortForm && allowShortForm))
        return Entry{Error{}, toCwd_[i], Attributes{}};
      onWayToCwd_ = false;
    }
    return walk_.findEntry(directory_, parts_[i], allowShortForm);
  }

  String typedAt(std::size_t i) const { return Host::hostText(withoutTrailingDot(parts_[i])); }

  // A name not found keeps the rest of its parts as they were typed.
  Walked brokenAt(std::size_t i, DosStatus status) {
    name_.status = status;
    name_.path = directory_;
    for (; i < parts_.size(); ++i) name_.path = Host::join(name_.path, typedAt(i));
    return name_;
  }

  DosPathWalk& walk_;
  Walked& name_;
  std::vector<std::string> parts_;
  std::vector<String> toCwd_;
  String directory_;
  bool onWayToCwd_ = true;
};

template <Directories Host>
typename DosPathWalk<Host>::Walked DosPathWalk<Host>::resolve(const std::string& dosPath,
                                                              bool forWriting) {
  Walked name;
  DosPath split = splitDosPath(dosPath);
  name.drive = split.drive < 0 ? host_.currentDrive() : split.drive;
  std::optional<String> root = host_.walkRoot(name.drive);
  if (!root) {
    name.status = DosStatus::fail(dos::kPathNotFound);
    return name;
  }
  DosResult<std::string> here{"", {}};
  if (!split.fromRoot) here = host_.currentDirectory(name.drive);
  if (!here.ok()) {
    name.status = DosStatus::fail(dos::kPathNotFound);
    return name;
  }
  std::vector<String> toCwd;
  if constexpr (Host::kWayToCwdDecides)
    toCwd = host_.cwdBelowRoot(name.drive).value_or(std::vector<String>{});
  PartsWalk walk(*this, name, partsBelowRoot(split, here.value), std::move(toCwd));
  return walk.from(*root, forWriting);
}

template <Directories Host>
typename DosPathWalk<Host>::Entry DosPathWalk<Host>::findEntry(const String& directory,
                                                               const std::string& dosPart,
                                                               bool allowShortForm) {
  std::string exact(withoutTrailingDot(dosPart));
  if (!Host::mayName(exact)) return {};
  if (std::optional<Entry> entry = host_.lookExact(directory, exact, allowShortForm)) return *entry;

  std::optional<Entry> sameLetters, shortForm;
  Error error = host_.list(directory, [&](const String& name, const Attributes& attributes) {
    std::optional<std::string> asDos = Host::dosText(name);
    NameMatch match = asDos ? matchDosName(dosPart, *asDos) : NameMatch::none;
    std::optional<Entry>& best = match == NameMatch::sameLetters ? sameLetters : shortForm;
    if (match != NameMatch::none && (!best || name < *best->name))
      best = Entry{Error{}, name, attributes};
  });
  if (error != Error{}) return Entry{error, std::nullopt, Attributes{}};
  if (sameLetters) return *sameLetters;
  if (allowShortForm && shortForm) return *shortForm;
  return {};
}

// A directory that its DOS name does not lead back to (a name with no
// usable short form, or another host name that takes it first) cannot be
// named on DOS at all: relative names must not land somewhere else.
template <Directories Host>
DosResult<std::string> DosPathWalk<Host>::currentDirectory(int drive) {
  auto invalid = [] { return DosResult<std::string>{{}, DosStatus::fail(dos::kInvalidDrive)}; };
  if (!host_.walkRoot(drive)) return invalid();
  if (drive != host_.currentDrive()) return {"", {}};
  std::optional<std::vector<String>> below = host_.cwdBelowRoot(drive);
  if (!below) return invalid();
  std::vector<std::string> names;
  for (const String& part : *below) {
    std::optional<std::string> asDos = Host::dosText(part);
    if (!asDos) return invalid();
    names.push_back(*asDos);
  }
  std::string dosDirectory = dosDirectoryOf(names);
  Walked back = resolve(dosPathFromRoot(drive, dosDirectory), false);
  if (!back.status.ok() || !back.exists || !host_.leadsToCwd(back.path)) return invalid();
  return {dosDirectory, {}};
}

}  // namespace morval
