#include "platform/last_error_files.h"

namespace morval {

DosStatus LastErrorFiles::kept(DosStatus outcome) {
  if (!outcome.ok()) lastError_ = outcome.extendedError();
  return outcome;
}

DosResult<std::string> LastErrorFiles::currentDirectory(int drive) {
  return kept(target().currentDirectory(drive));
}

DosResult<std::uint16_t> LastErrorFiles::open(const std::string& path, std::uint8_t access) {
  return kept(target().open(path, access));
}

DosResult<std::uint16_t> LastErrorFiles::create(const std::string& path, std::uint8_t attributes) {
  return kept(target().create(path, attributes));
}

DosResult<std::uint16_t> LastErrorFiles::read(std::uint16_t handle, std::uint8_t* buffer,
                                              std::uint16_t count) {
  return kept(target().read(handle, buffer, count));
}

DosResult<std::uint16_t> LastErrorFiles::write(std::uint16_t handle, const std::uint8_t* data,
                                               std::uint16_t count) {
  return kept(target().write(handle, data, count));
}

DosStatus LastErrorFiles::close(std::uint16_t handle) { return kept(target().close(handle)); }

DosResult<std::uint16_t> LastErrorFiles::deviceInfo(std::uint16_t handle) {
  return kept(target().deviceInfo(handle));
}

DosStatus LastErrorFiles::setDeviceInfo(std::uint16_t handle, std::uint16_t info) {
  return kept(target().setDeviceInfo(handle, info));
}

DosStatus LastErrorFiles::deleteFile(const std::string& path) {
  return kept(target().deleteFile(path));
}

DosStatus LastErrorFiles::replaceWithCopy(const std::string& source,
                                          const std::string& destination) {
  return kept(target().replaceWithCopy(source, destination));
}

DosStatus LastErrorFiles::unchangedSinceRead(const std::string& path) {
  return kept(target().unchangedSinceRead(path));
}

}  // namespace morval
