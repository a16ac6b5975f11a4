/*
 * Keeps a failed status's extended error; a success changes nothing.
 */
#include "platform/last_error_files.h"

namespace morval {

void LastErrorFiles::passing(const DosStatus& outcome) {
  if (!outcome.ok()) lastError_ = outcome.extendedError();
}

}  // namespace morval
