#include "platform/read_file_notes.h"

#include <algorithm>

namespace morval {

void ReadFileNotes::opened(const std::string& name, const FileLook& look) {
  notes_.try_emplace(name, Note{look, 0});
}

void ReadFileNotes::reached(const FileLook& file, std::uint64_t offset) {
  for (auto& [name, note] : notes_)
    if (note.look && note.look->sameFile(file)) note.readUpTo = std::max(note.readUpTo, offset);
}

void ReadFileNotes::forget(const std::string& name) { notes_.erase(name); }

bool ReadFileNotes::unchanged(const std::string& name, const std::optional<FileLook>& onName,
                              const std::vector<FileLook>& onHandles) const {
  auto found = notes_.find(name);
  if (found == notes_.end()) return true;
  const Note& note = found->second;
  if (!note.look || onName != note.look) return false;
  if (note.readUpTo < note.look->size) return false;  // bytes the run never read
  return std::all_of(onHandles.begin(), onHandles.end(),
                     [&](const FileLook& look) { return look == *note.look; });
}

void ReadFileNotes::replaced(const std::string& name, const std::optional<FileLook>& now,
                             std::uint64_t copied) {
  auto found = notes_.find(name);
  if (found != notes_.end()) found->second = Note{now, copied};
}

const FileLook* ReadFileNotes::noted(const std::string& name) const {
  auto found = notes_.find(name);
  if (found == notes_.end() || !found->second.look) return nullptr;
  return &*found->second.look;
}

}  // namespace morval
