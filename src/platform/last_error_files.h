// Function 59h over other files: the extended error of the last call that
// failed, kept here from the status of every call that passes, so that the
// files below need not keep it at each of their returns. A call that
// succeeds leaves it as it was, as DOS leaves it.
//
// It sits right over the host's files: a trial's copy-on-write layer above
// answers for the calls that fail in it and asks here for the rest, and the
// watch of the last call asks whatever is below it after a failure.
#pragma once

#include <cstdint>
#include <string>

#include "platform/forwarding_dos_files.h"

namespace morval {

class LastErrorFiles final : public ForwardingDosFiles {
 public:
  using ForwardingDosFiles::ForwardingDosFiles;

  DosResult<std::string> currentDirectory(int drive) override;
  DosResult<std::uint16_t> open(const std::string& path, std::uint8_t access) override;
  DosResult<std::uint16_t> create(const std::string& path, std::uint8_t attributes) override;
  DosResult<std::uint16_t> read(std::uint16_t handle, std::uint8_t* buffer,
                                std::uint16_t count) override;
  DosResult<std::uint16_t> write(std::uint16_t handle, const std::uint8_t* data,
                                 std::uint16_t count) override;
  DosStatus close(std::uint16_t handle) override;
  DosResult<std::uint16_t> deviceInfo(std::uint16_t handle) override;
  DosStatus setDeviceInfo(std::uint16_t handle, std::uint16_t info) override;
  std::uint16_t extendedError() override { return lastError_; }
  DosStatus deleteFile(const std::string& path) override;
  DosStatus replaceWithCopy(const std::string& source, const std::string& destination) override;
  DosStatus unchangedSinceRead(const std::string& path) override;

 private:
  DosStatus kept(DosStatus outcome);
  template <class T>
  DosResult<T> kept(DosResult<T> outcome) {
    kept(outcome.status);
    return outcome;
  }

  std::uint16_t lastError_ = 0;
};

}  // namespace morval
