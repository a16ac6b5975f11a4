#include "platform/faulty_files.h"

#include <utility>

namespace morval {

void FaultyFiles::failCall(Call kind, int number, DosStatus status) {
  faults_.push_back({kind, number, status, nullptr});
}

void FaultyFiles::actBefore(Call kind, int number, std::function<void()> action) {
  faults_.push_back({kind, number, std::nullopt, std::move(action)});
}

int FaultyFiles::calls(Call kind) const {
  auto found = callCounts_.find(kind);
  return found == callCounts_.end() ? 0 : found->second;
}

std::optional<DosStatus> FaultyFiles::plantedFor(Call kind) {
  int any = ++callCounts_[Call::Any];
  int ofKind = ++callCounts_[kind];
  for (Fault& fault : faults_) {
    if (fault.fired) continue;
    bool due = fault.kind == Call::Any ? fault.number == any
                                       : fault.kind == kind && fault.number == ofKind;
    if (!due) continue;
    fault.fired = true;
    if (fault.action) fault.action();
    if (!fault.status) continue;
    plantedError_ = fault.status->extendedError();
    return fault.status;
  }
  return std::nullopt;
}

// A call that fails below is the last failure function 59h tells of.
DosStatus FaultyFiles::passedOn(DosStatus status) {
  if (!status.ok()) plantedError_.reset();
  return status;
}

std::uint16_t FaultyFiles::extendedError() {
  if (extendedErrorCode) return *extendedErrorCode;
  return plantedError_ ? *plantedError_ : inner_.extendedError();
}

DosResult<std::string> FaultyFiles::currentDirectory(int drive) {
  if (auto fault = plantedFor(Call::CurrentDirectory)) return failure<std::string>(*fault);
  return passedOn(inner_.currentDirectory(drive));
}

DosResult<std::uint16_t> FaultyFiles::open(const std::string& path, std::uint8_t access) {
  if (auto fault = plantedFor(Call::Open)) return failure<std::uint16_t>(*fault);
  return passedOn(inner_.open(path, access));
}

DosResult<std::uint16_t> FaultyFiles::create(const std::string& path, std::uint8_t attributes) {
  if (auto fault = plantedFor(Call::Create)) return failure<std::uint16_t>(*fault);
  return passedOn(inner_.create(path, attributes));
}

DosResult<std::uint16_t> FaultyFiles::read(std::uint16_t handle, std::uint8_t* buffer,
                                           std::uint16_t count) {
  if (auto fault = plantedFor(Call::Read)) return failure<std::uint16_t>(*fault);
  return passedOn(inner_.read(handle, buffer, count));
}

DosResult<std::uint16_t> FaultyFiles::write(std::uint16_t handle, const std::uint8_t* data,
                                            std::uint16_t count) {
  if (auto fault = plantedFor(Call::Write)) return failure<std::uint16_t>(*fault);
  return passedOn(inner_.write(handle, data, count));
}

// DOS gives the handle up even when the close fails.
DosStatus FaultyFiles::close(std::uint16_t handle) {
  std::optional<DosStatus> fault = plantedFor(Call::Close);
  DosStatus closed = inner_.close(handle);
  if (fault) return *fault;
  return passedOn(closed);
}

DosResult<std::uint16_t> FaultyFiles::deviceInfo(std::uint16_t handle) {
  if (auto fault = plantedFor(Call::DeviceInfo)) return failure<std::uint16_t>(*fault);
  return passedOn(inner_.deviceInfo(handle));
}

DosStatus FaultyFiles::setDeviceInfo(std::uint16_t handle, std::uint16_t info) {
  if (auto fault = plantedFor(Call::SetDeviceInfo)) return *fault;
  return passedOn(inner_.setDeviceInfo(handle, info));
}

DosStatus FaultyFiles::deleteFile(const std::string& path) {
  if (auto fault = plantedFor(Call::Delete)) return *fault;
  return passedOn(inner_.deleteFile(path));
}

DosStatus FaultyFiles::replaceWithCopy(const std::string& source, const std::string& destination) {
  if (auto fault = plantedFor(Call::Replace)) return *fault;
  return passedOn(inner_.replaceWithCopy(source, destination));
}

}  // namespace morval
