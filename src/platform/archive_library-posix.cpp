#include "platform/archive_library.h"

#ifdef MORVAL_ARCHIVES

#include <dlfcn.h>

#include <string>
#include <type_traits>

namespace morval {

namespace {

struct Loaded {
  ArchiveLibrary calls;
  std::string why;  // empty when every call was found
};

// Every call is looked up at once, so that a library that lacks one is
// refused before anything is read with it.
Loaded load() {
  Loaded loaded;
  void* library = ::dlopen(MORVAL_LIBARCHIVE_SONAME, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* error = ::dlerror();
    loaded.why = error != nullptr ? error : "cannot load " MORVAL_LIBARCHIVE_SONAME;
    return loaded;
  }
  auto find = [&](auto& call, const char* name) {
    void* address = ::dlsym(library, name);
    if (address == nullptr && loaded.why.empty())
      loaded.why = std::string(MORVAL_LIBARCHIVE_SONAME " has no ") + name;
    // POSIX makes a function's address and a data pointer convertible.
    call = reinterpret_cast<std::remove_reference_t<decltype(call)>>(address);
  };
#define MORVAL_FIND_ARCHIVE_CALL(name) find(loaded.calls.name, #name);
  MORVAL_ARCHIVE_CALLS(MORVAL_FIND_ARCHIVE_CALL)
#undef MORVAL_FIND_ARCHIVE_CALL
  return loaded;
}

}  // namespace

const ArchiveLibrary* archiveLibrary(std::string& why) {
  static const Loaded loaded = load();
  why = loaded.why;
  return loaded.why.empty() ? &loaded.calls : nullptr;
}

}  // namespace morval

#endif  // MORVAL_ARCHIVES
