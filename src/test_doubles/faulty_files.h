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
#include <type_traits>
#include <vector>

#include "platform/forwarding_dos_files.h"

namespace morval {

class FaultyFiles : public ForwardingDosFiles {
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

  explicit FaultyFiles(DosFiles& inner) : ForwardingDosFiles(inner) {}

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

  // Every call that can fail is counted as one of its kind.
  DosResult<std::string> currentDirectory(int drive) override {
    return guarded(Call::CurrentDirectory, [&] { return target().currentDirectory(drive); });
  }
  DosResult<std::uint16_t> open(const std::string& path, std::uint8_t access) override {
    return guarded(Call::Open, [&] { return target().open(path, access); });
  }
  DosResult<std::uint16_t> create(const std::string& path, std::uint8_t attributes) override {
    return guarded(Call::Create, [&] { return target().create(path, attributes); });
  }
  DosResult<std::uint16_t> read(std::uint16_t handle, std::uint8_t* buffer,
                                std::uint16_t count) override {
    return guarded(Call::Read, [&] { return target().read(handle, buffer, count); });
  }
  DosResult<std::uint16_t> write(std::uint16_t handle, const std::uint8_t* data,
                                 std::uint16_t count) override {
    return guarded(Call::Write, [&] { return target().write(handle, data, count); });
  }
  DosStatus close(std::uint16_t handle) override;
  DosResult<std::uint16_t> deviceInfo(std::uint16_t handle) override {
    return guarded(Call::DeviceInfo, [&] { return target().deviceInfo(handle); });
  }
  DosStatus setDeviceInfo(std::uint16_t handle, std::uint16_t info) override {
    return guarded(Call::SetDeviceInfo, [&] { return target().setDeviceInfo(handle, info); });
  }
  std::uint16_t extendedError() override;
  DosStatus deleteFile(const std::string& path) override {
    return guarded(Call::Delete, [&] { return target().deleteFile(path); });
  }
  DosStatus replaceWithCopy(const std::string& source, const std::string& destination) override {
    return guarded(Call::Replace, [&] { return target().replaceWithCopy(source, destination); });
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
  // A fault planted for the call answers in its place; otherwise the call
  // reaches the files below, and a failure there is the last one.
  template <class Reach>
  auto guarded(Call kind, Reach reach) -> decltype(reach()) {
    using Result = decltype(reach());
    constexpr bool statusOnly = std::is_same_v<Result, DosStatus>;
    if (std::optional<DosStatus> fault = plantedFor(kind)) {
      if constexpr (statusOnly) {
        return *fault;
      } else {
        return Result{{}, *fault};
      }
    }
    Result result = reach();
    if constexpr (statusOnly) {
      passedOn(result);
    } else {
      passedOn(result.status);
    }
    return result;
  }
  void passedOn(DosStatus status);

  std::vector<Fault> faults_;
  std::map<Call, int> callCounts_;
  std::optional<std::uint16_t> plantedError_;  // of the last failed call, when it was planted
};

}  // namespace morval
