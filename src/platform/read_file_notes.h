// What the run saw of the files it read, so that a copy is never made over
// a file that another program changed meanwhile: the board's upload tool
// appending a line, a sysop copying a fresh list over it, a tool putting a
// new file in its place. The same rule on every host; each host only says
// what a file looks like now (its FileLook).
//
// A file is noted when the run first opens it for reading, under the
// host's name for it: which file it is, its size and its times. Each read
// tells how far into the file it reached. Before a copy over the name the
// host looks again, on the name and on every handle the run holds open on
// the noted file; the copy may be made only when every look equals the
// note and the run's reads reached the end of the file. The run's own copy
// gives the name a new file: the note follows it, and what the run itself
// wrote counts as read. A name the run opens for writing, creates or
// deletes is no longer noted: what it does to its own files is no change
// by another program.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace morval {

// A file at one moment, as a host tells it.
struct FileLook {
  std::uint64_t volume = 0;  // the device or volume it is on
  std::uint64_t file = 0;    // its number there (inode, file index)
  std::uint64_t size = 0;
  std::int64_t written = 0;  // the last write, in the host's finest unit
  std::int64_t changed = 0;  // the last change of any kind, where the host keeps one

  bool sameFile(const FileLook& other) const {
    return volume == other.volume && file == other.file;
  }
  friend bool operator==(const FileLook&, const FileLook&) = default;
};

class ReadFileNotes {
 public:
  // The name was opened for reading; only the first look counts.
  void opened(const std::string& name, const FileLook& look);
  // A read of that file (whatever name reached it) got as far as offset.
  void reached(const FileLook& file, std::uint64_t offset);
  void forget(const std::string& name);

  // Whether nothing the run did not see is in the file now: the name not
  // noted, or every look (on the name, nothing when it is gone, and on the
  // run's open handles of the noted file) the one noted, with the whole
  // file read.
  bool unchanged(const std::string& name, const std::optional<FileLook>& onName,
                 const std::vector<FileLook>& onHandles) const;
  // The run's own copy of `copied` bytes is under the name now; nothing
  // when the host could not tell which file the name then led to, so that
  // no later copy over it is made. A name the run never read stays one.
  void replaced(const std::string& name, const std::optional<FileLook>& now, std::uint64_t copied);

  // The note of a name, if any.
  const FileLook* noted(const std::string& name) const;

 private:
  struct Note {
    std::optional<FileLook> look;  // nothing: the file is unknown, nothing may be copied over it
    std::uint64_t readUpTo = 0;
  };

  std::map<std::string, Note> notes_;
};

}  // namespace morval
