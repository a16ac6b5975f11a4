#include "test_doubles/faulty_files.h"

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
void FaultyFiles::passedOn(DosStatus status) {
  if (!status.ok()) plantedError_.reset();
}

std::uint16_t FaultyFiles::extendedError() {
  if (extendedErrorCode) return *extendedErrorCode;
  return plantedError_ ? *plantedError_ : target().extendedError();
}

// DOS gives the handle up even when the close fails.
DosStatus FaultyFiles::close(std::uint16_t handle) {
  std::optional<DosStatus> fault = plantedFor(Call::Close);
  DosStatus closed = target().close(handle);
  if (fault) return *fault;
  passedOn(closed);
  return closed;
}

}  // namespace morval
