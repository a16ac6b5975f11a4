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

#include "platform/forwarding_dos_files.h"

namespace morval {

class LastErrorFiles final : public ForwardingDosFiles {
 public:
  using ForwardingDosFiles::ForwardingDosFiles;

  std::uint16_t extendedError() override { return lastError_; }

 private:
  void passing(const DosStatus& outcome) override;

  std::uint16_t lastError_ = 0;
};

}  // namespace morval
