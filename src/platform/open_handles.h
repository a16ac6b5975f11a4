// The files a host holds open under their DOS handles, and the DOS rules
// for them that are the same on every host: a handle that is not open is
// error 6, a read on a handle opened only for writing (or a write on one
// opened only for reading) is error 5.
//
// A disk file is read and written through its buffer (buffered_file.h); a
// character device is read and written directly, and a device that takes
// no byte because it is full gives a short count, as a full disk does,
// while any other failure of it is an error. The device information word
// is the drive for a disk file; a device has the word of its DOS name
// (dosDeviceWord), whose low byte function 4401h sets.
//
// Each host supplies its own part of an open file, HostFile: the host's
// handle with the raw calls on it (a RawFile whose failures come back in
// the host's own DOS error mapping), close(), device() (a character
// device, not a disk file), and id(), an Id that tells the file apart
// whatever name reaches it, and look(), what the file looks like now (a
// FileLook, nothing when the host cannot tell). The table is a template
// over it, so a device call goes straight to the host's raw call and a
// disk file's blocks reach it through the buffer, with no further
// indirection.
//
// The table keeps the notes of the files the run read (read_file_notes.h):
// the host notes a file opened for reading under its own name for it, each
// read tells how far it got, and before a copy the host asks whether the
// file is still as the run read it, handing over what it sees on the name;
// the table adds what it sees on its open handles of the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/buffered_file.h"
#include "platform/dos_codes.h"
#include "platform/dos_files.h"
#include "platform/read_file_notes.h"

namespace morval {

template <class HostFile>
class OpenHandles : public DosFiles {
 public:
  ~OpenHandles() override { closeAll(); }

  DosResult<std::uint16_t> read(std::uint16_t handle, std::uint8_t* buffer,
                                std::uint16_t count) override;
  DosResult<std::uint16_t> write(std::uint16_t handle, const std::uint8_t* data,
                                 std::uint16_t count) override;
  DosStatus close(std::uint16_t handle) override;
  DosResult<std::uint16_t> deviceInfo(std::uint16_t handle) override;
  DosStatus setDeviceInfo(std::uint16_t handle, std::uint16_t info) override;
  // These files keep no last error: the layer over them keeps it for
  // function 59h from the status of each call (last_error_files.h).
  std::uint16_t extendedError() override { return 0; }
  // Writes out every buffer; a loss found then is told on the owning
  // handle's next write or close.
  void diskReset() override { flushAll(); }

 protected:
  struct OpenFile {
    explicit OpenFile(HostFile file) : host(std::move(file)) {}

    HostFile host;
    int drive = 0;  // 0 = A:
    bool readable = false;
    bool writable = false;
    std::uint16_t deviceWord = 0;   // a device: its information word
    BufferedFile buffer;            // disk files only
    std::optional<FileLook> noted;  // opened for reading and noted: the file as it was then
    bool letGo = false;             // written out and closed before a key wait (letGoOfFiles)
  };
  using Files = std::map<std::uint16_t, OpenFile>;

  OpenHandles() = default;

  OpenFile* find(std::uint16_t handle);
  const Files& openFiles() const { return files_; }
  void add(std::uint16_t handle, OpenFile file) {
    files_.insert_or_assign(handle, std::move(file));
  }
  // Closes a file just opened, with nothing written to it yet.
  void discard(std::uint16_t handle);
  // Writes out and closes every file; a host whose other resources must
  // outlast the files (its area lock) calls it first when it ends.
  void closeAll();
  void flushAll();
  // Writes out and closes every disk file as the run's end would, before
  // the run waits for a key with nothing more to write; their handles stay,
  // so that the program's own close of one is done, and any read or write
  // is refused (access denied).
  void letGoOfFiles();

  // Whether a read of the file met bytes after its first end mark.
  bool holdsBytesAfterEndMark(const typename HostFile::Id& id) const {
    return hiddenTails_.count(id) > 0;
  }
  bool anyBytesAfterEndMark() const { return !hiddenTails_.empty(); }

  // A disk file just opened for reading under the host's name for it.
  void noteOpenedForReading(const std::string& name, std::uint16_t handle);
  // The run writes, creates or deletes the name itself.
  void forgetReadFile(const std::string& name) { readFiles_.forget(name); }
  // Whether a copy may be made over the name, with onName what the host
  // sees on it now (nothing when it is gone).
  bool stillAsRead(const std::string& name, const std::optional<FileLook>& onName) const;
  // The file the run last saw under the name, if it keeps a note of it.
  const FileLook* readNote(const std::string& name) const { return readFiles_.noted(name); }
  // The run's own copy of `copied` bytes is under the name now.
  void noteReplaced(const std::string& name, const std::optional<FileLook>& now,
                    std::uint64_t copied) {
    readFiles_.replaced(name, now, copied);
  }

 private:
  static DosResult<std::uint16_t> failed(std::uint16_t code) { return {0, DosStatus::fail(code)}; }
  void noteEndMark(const OpenFile& file);

  Files files_;
  std::set<typename HostFile::Id> hiddenTails_;  // files with bytes after their end mark
  ReadFileNotes readFiles_;
};

template <class HostFile>
typename OpenHandles<HostFile>::OpenFile* OpenHandles<HostFile>::find(std::uint16_t handle) {
  auto found = files_.find(handle);
  return found == files_.end() ? nullptr : &found->second;
}

template <class HostFile>
DosResult<std::uint16_t> OpenHandles<HostFile>::read(std::uint16_t handle, std::uint8_t* buffer,
                                                     std::uint16_t count) {
  OpenFile* file = find(handle);
  if (file == nullptr) return failed(dos::kInvalidHandle);
  if (!file->readable || file->letGo) return failed(dos::kAccessDenied);
  if (file->host.device()) {
    DosResult<std::size_t> got = file->host.read(buffer, count);
    return DosResult<std::uint16_t>{static_cast<std::uint16_t>(got.value), got.status};
  }
  DosResult<std::uint16_t> got = file->buffer.read(file->host, buffer, count);
  noteEndMark(*file);
  if (file->noted) readFiles_.reached(*file->noted, file->buffer.furthestRead());
  return got;
}

template <class HostFile>
void OpenHandles<HostFile>::noteOpenedForReading(const std::string& name, std::uint16_t handle) {
  OpenFile* file = find(handle);
  if (file == nullptr || file->host.device()) return;
  file->noted = file->host.look();
  if (file->noted) readFiles_.opened(name, *file->noted);
}

template <class HostFile>
bool OpenHandles<HostFile>::stillAsRead(const std::string& name,
                                        const std::optional<FileLook>& onName) const {
  const FileLook* note = readFiles_.noted(name);
  std::vector<FileLook> onHandles;
  for (const auto& [handle, file] : files_) {
    if (note == nullptr || !file.noted || !file.noted->sameFile(*note) || file.letGo) continue;
    std::optional<FileLook> now = file.host.look();
    if (!now) return false;
    onHandles.push_back(*now);
  }
  return readFiles_.unchanged(name, onName, onHandles);
}

// A file whose first end mark is followed by other bytes is never replaced
// by a copy of what was read from it.
template <class HostFile>
void OpenHandles<HostFile>::noteEndMark(const OpenFile& file) {
  if (file.buffer.holdsBytesAfterEndMark()) hiddenTails_.insert(file.host.id());
}

template <class HostFile>
DosResult<std::uint16_t> OpenHandles<HostFile>::write(std::uint16_t handle,
                                                      const std::uint8_t* data,
                                                      std::uint16_t count) {
  OpenFile* file = find(handle);
  if (file == nullptr) return failed(dos::kInvalidHandle);
  if (!file->writable || file->letGo) return failed(dos::kAccessDenied);
  if (!file->host.device()) return file->buffer.write(file->host, data, count);
  // A full device takes what it can, as a full disk does.
  DosResult<std::size_t> stored = file->host.write(data, count);
  if (stored.value == 0 && count > 0 && !stored.status.diskFull())
    return DosResult<std::uint16_t>{0, stored.status};
  return {static_cast<std::uint16_t>(stored.value), {}};
}

template <class HostFile>
DosStatus OpenHandles<HostFile>::close(std::uint16_t handle) {
  OpenFile* file = find(handle);
  if (file == nullptr) return DosStatus::fail(dos::kInvalidHandle);
  if (file->letGo) {
    files_.erase(handle);
    return {};
  }
  DosStatus status = file->buffer.flushForClose(file->host);
  DosStatus closed = file->host.close();
  if (status.ok()) status = closed;
  files_.erase(handle);
  return status;
}

template <class HostFile>
void OpenHandles<HostFile>::discard(std::uint16_t handle) {
  if (OpenFile* file = find(handle)) {
    if (!file->letGo) (void)file->host.close();
    files_.erase(handle);
  }
}

template <class HostFile>
void OpenHandles<HostFile>::closeAll() {
  for (auto& [handle, file] : files_) {
    if (file.letGo) continue;
    file.buffer.flush(file.host);
    (void)file.host.close();  // the run is over: no one is left to tell
  }
  files_.clear();
}

template <class HostFile>
void OpenHandles<HostFile>::flushAll() {
  for (auto& [handle, file] : files_)
    if (!file.letGo) file.buffer.flush(file.host);
}

template <class HostFile>
void OpenHandles<HostFile>::letGoOfFiles() {
  for (auto& [handle, file] : files_) {
    if (file.letGo || file.host.device()) continue;
    file.buffer.flush(file.host);
    (void)file.host.close();  // as at the run's end: no one is left to tell
    file.letGo = true;
  }
}

template <class HostFile>
DosResult<std::uint16_t> OpenHandles<HostFile>::deviceInfo(std::uint16_t handle) {
  OpenFile* file = find(handle);
  if (file == nullptr) return failed(dos::kInvalidHandle);
  if (!file->host.device()) return {dos::diskFileWord(file->drive), {}};
  return {file->deviceWord, {}};
}

template <class HostFile>
DosStatus OpenHandles<HostFile>::setDeviceInfo(std::uint16_t handle, std::uint16_t info) {
  OpenFile* file = find(handle);
  if (file == nullptr) return DosStatus::fail(dos::kInvalidHandle);
  if (!file->host.device()) return DosStatus::fail(dos::kInvalidFunction);
  file->deviceWord = dos::withDeviceBits(file->deviceWord, info);
  return {};
}

}  // namespace morval
