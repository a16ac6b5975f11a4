#include "platform/watched_files.h"

namespace morval {

DosStatus WatchedFiles::noteCall(FileCall::Kind kind, const Opened& file, DosStatus status,
                                 const std::string& sourcePath) {
  // Assigned field by field, so that the paths reuse the room they have:
  // a pass makes this call for every block it reads or writes.
  last_.kind = kind;
  last_.path = file.path;
  last_.sourcePath = sourcePath;
  last_.forWriting = file.forWriting;
  last_.status = status;
  last_.extendedError = status.ok() ? 0 : target().extendedError();
  return status;
}

DosResult<std::string> WatchedFiles::currentDirectory(int drive) {
  DosResult<std::string> result = target().currentDirectory(drive);
  std::string letter(1, static_cast<char>('A' + drive));
  noteCall(FileCall::Kind::currentDirectory, {letter + ":", false}, result.status);
  return result;
}

DosResult<std::uint16_t> WatchedFiles::open(const std::string& path, std::uint8_t access) {
  DosResult<std::uint16_t> result = target().open(path, access);
  Opened file{path, access != 0};
  noteCall(FileCall::Kind::open, file, result.status);
  if (result.ok()) handles_[result.value] = file;
  if (result.ok() && access != 0) noteWritten(path, result.value);
  return result;
}

DosResult<std::uint16_t> WatchedFiles::create(const std::string& path, std::uint8_t attributes) {
  DosResult<std::uint16_t> result = target().create(path, attributes);
  Opened file{path, true};
  noteCall(FileCall::Kind::create, file, result.status);
  if (result.ok()) handles_[result.value] = file;
  if (result.ok()) noteWritten(path, result.value);
  return result;
}

DosResult<std::uint16_t> WatchedFiles::read(std::uint16_t handle, std::uint8_t* buffer,
                                            std::uint16_t count) {
  DosResult<std::uint16_t> result = target().read(handle, buffer, count);
  const Opened& file = handles_[handle];
  noteCall(FileCall::Kind::read, file, result.status);
  lastReadPath_ = file.path;
  return result;
}

DosResult<std::uint16_t> WatchedFiles::write(std::uint16_t handle, const std::uint8_t* data,
                                             std::uint16_t count) {
  DosResult<std::uint16_t> result = target().write(handle, data, count);
  noteCall(FileCall::Kind::write, handles_[handle], result.status);
  return result;
}

DosStatus WatchedFiles::close(std::uint16_t handle) {
  DosStatus status = target().close(handle);
  noteCall(FileCall::Kind::close, handles_[handle], status);
  handles_.erase(handle);
  return status;
}

DosStatus WatchedFiles::deleteFile(const std::string& path) {
  DosStatus status = noteCall(FileCall::Kind::remove, {path, true}, target().deleteFile(path));
  if (status.ok()) written_.erase(path);
  return status;
}

// A device (NUL, CON) is written, but leaves nothing behind.
void WatchedFiles::noteWritten(const std::string& path, std::uint16_t handle) {
  DosResult<std::uint16_t> info = target().deviceInfo(handle);
  if (info.ok() && (info.value & dos::kDeviceIsCharacter) == 0) written_.insert(path);
}

DosStatus WatchedFiles::replaceWithCopy(const std::string& source, const std::string& destination) {
  DosStatus status = noteCall(FileCall::Kind::copy, {destination, true},
                              target().replaceWithCopy(source, destination), source);
  if (status.ok()) copiedOver_[destination] = source;
  return status;
}

}  // namespace morval
