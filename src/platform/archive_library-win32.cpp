#include "platform/archive_library.h"

#ifdef MORVAL_ARCHIVES

namespace morval {

// The static library is linked in: its calls are there from the start.
const ArchiveLibrary* archiveLibrary(std::string& why) {
  static const ArchiveLibrary linked = [] {
    ArchiveLibrary calls;
#define MORVAL_LINKED_ARCHIVE_CALL(name) calls.name = &::name;
    MORVAL_ARCHIVE_CALLS(MORVAL_LINKED_ARCHIVE_CALL)
#undef MORVAL_LINKED_ARCHIVE_CALL
    return calls;
  }();
  why.clear();
  return &linked;
}

}  // namespace morval

#endif  // MORVAL_ARCHIVES
