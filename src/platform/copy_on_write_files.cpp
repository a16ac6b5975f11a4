#include "platform/copy_on_write_files.h"

#include <algorithm>
#include <cstring>

#include "platform/buffered_file.h"
#include "platform/dos_names.h"

namespace morval {

namespace {

constexpr std::uint16_t kReadChunk = 0xFFF0;

bool isCharacterDevice(DosFiles& files, std::uint16_t handle) {
  DosResult<std::uint16_t> info = files.deviceInfo(handle);
  return info.ok() && (info.value & dos::kDeviceIsCharacter) != 0;
}

}  // namespace

std::map<std::string, std::optional<std::string>> CopyOnWriteFiles::changes() const {
  return files_;
}

void CopyOnWriteFiles::forgetChanges() {
  files_.clear();
  replacements_.clear();
}

std::optional<std::string> CopyOnWriteFiles::bytesBelow(const std::string& path) {
  DosResult<std::uint16_t> opened = target().open(path, 0);
  if (!opened.ok()) return std::nullopt;
  std::optional<std::string> bytes = readToEnd(opened.value);
  target().close(opened.value);
  return bytes;
}

// Read a block at a time, so that a large list is never held whole for
// it; a file that cannot be read whole holds nothing that counts.
bool CopyOnWriteFiles::bytesFollowEndMarkBelow(const std::string& path) {
  DosResult<std::uint16_t> opened = target().open(path, 0);
  if (!opened.ok()) return false;
  std::string chunk(kReadChunk, '\0');
  EndMarkWatch watch;
  bool readWhole = false;
  for (;;) {
    DosResult<std::uint16_t> got =
        target().read(opened.value, reinterpret_cast<std::uint8_t*>(chunk.data()), kReadChunk);
    readWhole = got.ok() && got.value == 0;
    if (!got.ok() || got.value == 0) break;
    watch.look(std::string_view(chunk.data(), got.value));
  }
  target().close(opened.value);
  return readWhole && watch.bytesFollow();
}

// What is left of a file open below; nothing when a read fails.
std::optional<std::string> CopyOnWriteFiles::readToEnd(std::uint16_t handleBelow) {
  std::string bytes;
  std::string chunk(kReadChunk, '\0');
  for (;;) {
    DosResult<std::uint16_t> got =
        target().read(handleBelow, reinterpret_cast<std::uint8_t*>(chunk.data()), kReadChunk);
    if (!got.ok()) return std::nullopt;
    if (got.value == 0) return bytes;
    bytes.append(chunk, 0, got.value);
  }
}

CopyOnWriteFiles::Held* CopyOnWriteFiles::held(std::uint16_t handle) {
  auto found = handles_.find(handle);
  return found == handles_.end() ? nullptr : &found->second;
}

DosResult<std::string> CopyOnWriteFiles::currentBytes(const std::string& path) {
  auto here = files_.find(path);
  if (here != files_.end()) {
    if (!here->second) return failed<std::string>(dos::kFileNotFound);
    return {*here->second, {}};
  }
  DosResult<std::uint16_t> opened = target().open(path, 0);
  if (!opened.ok()) {
    lastError_ = 0;  // the files below tell it
    return {{}, opened.status};
  }
  std::optional<std::string> bytes = readToEnd(opened.value);
  target().close(opened.value);
  if (!bytes) return {{}, DosStatus::fail(dos::kAccessDenied)};
  return {*bytes, {}};
}

DosResult<std::uint16_t> CopyOnWriteFiles::hold(const std::string& path, bool readable,
                                                bool writable) {
  std::uint16_t handle = nextHandle_++;
  handles_[handle] = Held{path, 0, readable, writable};
  lastError_ = 0;
  return {handle, {}};
}

// The first write of a file not held here asks the files below.
DosStatus CopyOnWriteFiles::checkWrite(const std::string& path, WriteBy how) {
  if (!mayWrite_ || files_.count(path) > 0) return {};
  DosStatus status = mayWrite_(path, how);
  lastError_ = status.ok() ? 0 : status.extendedError();
  return status;
}

// A file the run only reads is read below; one it opens for writing is
// taken in here first, as it is, since DOS's open keeps the bytes. A
// device is opened below as asked.
DosResult<std::uint16_t> CopyOnWriteFiles::open(const std::string& path, std::uint8_t access) {
  auto here = files_.find(path);
  if (here != files_.end()) {
    if (!here->second) return failed<std::uint16_t>(dos::kFileNotFound);
    return hold(path, access != 1, access != 0);
  }
  bool device = namesDosDevice(path);
  DosResult<std::uint16_t> opened = target().open(path, device || !mayWrite_ ? access : 0);
  if (access == 0 || !opened.ok() || isCharacterDevice(target(), opened.value)) {
    lastError_ = 0;
    return opened;
  }
  target().close(opened.value);
  DosStatus writable = checkWrite(path, WriteBy::inPlace);
  if (!writable.ok()) return {{}, writable};
  DosResult<std::string> bytes = currentBytes(path);
  if (!bytes.ok()) return {{}, bytes.status};
  files_[path] = bytes.value;
  return hold(path, access != 1, true);
}

DosResult<std::uint16_t> CopyOnWriteFiles::create(const std::string& path, std::uint8_t) {
  DosStatus writable = checkWrite(path, WriteBy::newName);
  if (!writable.ok()) return {{}, writable};
  files_[path] = std::string();
  return hold(path, true, true);
}

DosResult<std::uint16_t> CopyOnWriteFiles::read(std::uint16_t handle, std::uint8_t* buffer,
                                                std::uint16_t count) {
  Held* file = held(handle);
  if (file == nullptr) return target().read(handle, buffer, count);
  if (!file->readable) return failed<std::uint16_t>(dos::kAccessDenied);
  const std::string& bytes = *files_[file->path];
  std::size_t n =
      std::min<std::size_t>(count, bytes.size() - std::min(file->position, bytes.size()));
  if (n > 0) std::memcpy(buffer, bytes.data() + file->position, n);
  file->position += n;
  return {static_cast<std::uint16_t>(n), {}};
}

// A write of no bytes cuts the file at the position, as DOS's does.
DosResult<std::uint16_t> CopyOnWriteFiles::write(std::uint16_t handle, const std::uint8_t* data,
                                                 std::uint16_t count) {
  Held* file = held(handle);
  if (file == nullptr) return target().write(handle, data, count);
  if (!file->writable) return failed<std::uint16_t>(dos::kAccessDenied);
  std::string& bytes = *files_[file->path];
  if (count == 0) {
    bytes.resize(file->position);
    return {0, {}};
  }
  if (bytes.size() < file->position) bytes.resize(file->position);
  bytes.replace(file->position, std::min<std::size_t>(count, bytes.size() - file->position),
                reinterpret_cast<const char*>(data), count);
  file->position += count;
  return {count, {}};
}

DosStatus CopyOnWriteFiles::close(std::uint16_t handle) {
  if (held(handle) == nullptr) return target().close(handle);
  handles_.erase(handle);
  return {};
}

// A file held here is a disk file on its drive, not yet written.
DosResult<std::uint16_t> CopyOnWriteFiles::deviceInfo(std::uint16_t handle) {
  Held* file = held(handle);
  if (file == nullptr) return target().deviceInfo(handle);
  return {dos::diskFileWord(file->path.empty() ? 2 : file->path[0] - 'A'), {}};
}

DosStatus CopyOnWriteFiles::setDeviceInfo(std::uint16_t handle, std::uint16_t info) {
  if (held(handle) == nullptr) return target().setDeviceInfo(handle, info);
  return {};
}

std::uint16_t CopyOnWriteFiles::extendedError() {
  return lastError_ != 0 ? lastError_ : target().extendedError();
}

// A file held open stays, as a host that shares no delete keeps it: its
// handle would have no bytes left to read or write.
DosStatus CopyOnWriteFiles::deleteFile(const std::string& path) {
  auto here = files_.find(path);
  if (here != files_.end() && !here->second)
    return failed<std::uint16_t>(dos::kFileNotFound).status;
  // A file below must be there to read, as a file held here is; a file
  // held here is not copied to be told so.
  if (here == files_.end()) {
    DosResult<std::string> bytes = currentBytes(path);
    if (!bytes.ok()) return bytes.status;
  }
  for (const auto& [handle, file] : handles_)
    if (file.path == path) return failed<std::uint16_t>(dos::kAccessDenied).status;
  DosStatus writable = checkWrite(path, WriteBy::newName);
  if (!writable.ok()) return writable;
  files_[path] = std::nullopt;
  return {};
}

DosStatus CopyOnWriteFiles::replaceWithCopy(const std::string& source,
                                            const std::string& destination) {
  DosResult<std::string> bytes = currentBytes(source);
  if (!bytes.ok()) return bytes.status;
  DosStatus unchanged = target().unchangedSinceRead(destination);
  if (!unchanged.ok()) {
    lastError_ = 0;  // the files below tell it
    return unchanged;
  }
  // The file layers refuse to lose what lies after a file's end mark.
  if (files_.count(destination) == 0 && bytesFollowEndMarkBelow(destination))
    return failed<std::uint16_t>(dos::kAccessDenied).status;
  DosStatus writable = checkWrite(destination, WriteBy::copyOver);
  if (!writable.ok()) return writable;
  replacements_.push_back({source, destination, bytes.value});
  files_[destination] = std::move(bytes.value);
  return {};
}

}  // namespace morval
