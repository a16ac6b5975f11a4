// DOS file calls passed on, every one, to other DosFiles: the base of a
// layer over the files (a trial's copy-on-write, planted faults, the watch
// of the last call, the last error) that overrides the calls it changes and
// leaves every other call to reach the files below as it was; a layer that
// only looks at what every call gave overrides passing().
#pragma once

#include <cstdint>
#include <string>

#include "platform/dos_files.h"

namespace morval {

class ForwardingDosFiles : public DosFiles {
 public:
  explicit ForwardingDosFiles(DosFiles& target) : target_(target) {}

  // The files below, which every call not overridden reaches.
  DosFiles& target() { return target_; }

  int currentDrive() override { return target_.currentDrive(); }
  DosResult<std::string> currentDirectory(int drive) override {
    return passed(target_.currentDirectory(drive));
  }
  DosResult<std::uint16_t> open(const std::string& path, std::uint8_t access) override {
    return passed(target_.open(path, access));
  }
  DosResult<std::uint16_t> create(const std::string& path, std::uint8_t attributes) override {
    return passed(target_.create(path, attributes));
  }
  DosResult<std::uint16_t> read(std::uint16_t handle, std::uint8_t* buffer,
                                std::uint16_t count) override {
    return passed(target_.read(handle, buffer, count));
  }
  DosResult<std::uint16_t> write(std::uint16_t handle, const std::uint8_t* data,
                                 std::uint16_t count) override {
    return passed(target_.write(handle, data, count));
  }
  DosStatus close(std::uint16_t handle) override { return passed(target_.close(handle)); }
  DosResult<std::uint16_t> deviceInfo(std::uint16_t handle) override {
    return passed(target_.deviceInfo(handle));
  }
  DosStatus setDeviceInfo(std::uint16_t handle, std::uint16_t info) override {
    return passed(target_.setDeviceInfo(handle, info));
  }
  std::uint16_t extendedError() override { return target_.extendedError(); }
  void diskReset() override { target_.diskReset(); }
  DosStatus deleteFile(const std::string& path) override {
    return passed(target_.deleteFile(path));
  }
  DosStatus replaceWithCopy(const std::string& source, const std::string& destination) override {
    return passed(target_.replaceWithCopy(source, destination));
  }
  DosStatus unchangedSinceRead(const std::string& path) override {
    return passed(target_.unchangedSinceRead(path));
  }

 protected:
  // Every call's outcome on its way up from the files below, for a layer
  // that looks at them all.
  virtual void passing(const DosStatus&) {}

 private:
  DosStatus passed(DosStatus outcome) {
    passing(outcome);
    return outcome;
  }
  template <class T>
  DosResult<T> passed(DosResult<T> outcome) {
    passing(outcome.status);
    return outcome;
  }

  DosFiles& target_;
};

}  // namespace morval
