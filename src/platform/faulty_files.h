// DOS file calls passed on to other DosFiles, with faults a test plants:
// call number n of a kind answers with a given status instead of reaching
// the files below. Wrapped around the in-memory machine or the real host,
// it fails any call of a whole run in any way a DOS call can fail.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos_files.h"

namespace morval {

class FaultyFiles : public DosFiles {
 public:
  // The calls a fault can be planted in. Any counts every call that can
  // fail; currentDrive, extendedError and diskReset cannot and are not
  // counted.
  enum class Call {
    Any,
    CurrentDirectory,
    Open,
    Create,
    Read,
    Write,
    Close,
    DeviceInfo,
    SetDeviceInfo,
    Delete,
    Replace,
  };

  explicit FaultyFiles(DosFiles& inner) : inner_(inner) {}

  // Call number n (1-based, counted from construction) of the given kind
  // answers with the status, once. A failed close still gives the handle
  // up below, as a DOS close does.
  void failCall(Call kind, int number, DosStatus status);
  // Another program acts right before call number n of the kind reaches
  // the files below (a sysop copying a list over the one the run read).
  void actBefore(Call kind, int number, std::function<void()> action);
  int calls(Call kind = Call::Any) const;
  // What function 59h answers; by default the code of the last failed call
  // (13h + the critical code after a critical error), planted or not.
  std::optional<std::uint16_t> extendedErrorCode;

  int currentDrive() override { return inner_.currentDrive(); }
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
  std::uint16_t extendedError() override;
  void diskReset() override { inner_.diskReset(); }
  DosStatus deleteFile(const std::string& path) override;
  DosStatus replaceWithCopy(const std::string& source, const std::string& destination) override;
  // Only a trial asks it, in place of a copy; no fault is planted in it.
  DosStatus unchangedSinceRead(const std::string& path) override {
    return inner_.unchangedSinceRead(path);
  }

 private:
  struct Fault {
    Call kind;
    int number;
    std::optional<DosStatus> status;  // nothing: the call goes on after the action
    std::function<void()> action;
    bool fired = false;
  };

  std::optional<DosStatus> plantedFor(Call kind);
  DosStatus passedOn(DosStatus status);
  template <class T>
  DosResult<T> passedOn(DosResult<T> result) {
    passedOn(result.status);
    return result;
  }

  DosFiles& inner_;
  std::vector<Fault> faults_;
  std::map<Call, int> callCounts_;
  std::optional<std::uint16_t> plantedError_;  // of the last failed call, when it was planted
};

}  // namespace morval
