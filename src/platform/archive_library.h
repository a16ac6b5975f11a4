// The libarchive calls the reading of an archive's description makes,
// reached through one table. A POSIX host loads the library on the first
// archive read: a run that reads none (every run but a sync) then starts
// without it and the dozen libraries it needs in turn, whose loading and
// binding cost more than the whole of a small list's update. Windows
// links the library in.
#pragma once

#ifdef MORVAL_ARCHIVES

#include <archive.h>
#include <archive_entry.h>

#include <string>

namespace morval {

// Every libarchive call the reading makes, once.
#define MORVAL_ARCHIVE_CALLS(X)           \
  X(archive_entry_filetype)               \
  X(archive_entry_pathname)               \
  X(archive_entry_size)                   \
  X(archive_entry_size_is_set)            \
  X(archive_error_string)                 \
  X(archive_filter_bytes)                 \
  X(archive_read_data)                    \
  X(archive_read_free)                    \
  X(archive_read_new)                     \
  X(archive_read_next_header)             \
  X(archive_read_open1)                   \
  X(archive_read_set_callback_data)       \
  X(archive_read_set_read_callback)       \
  X(archive_read_set_seek_callback)       \
  X(archive_read_support_filter_bzip2)    \
  X(archive_read_support_filter_compress) \
  X(archive_read_support_filter_grzip)    \
  X(archive_read_support_filter_gzip)     \
  X(archive_read_support_filter_lrzip)    \
  X(archive_read_support_filter_lz4)      \
  X(archive_read_support_filter_lzip)     \
  X(archive_read_support_filter_lzma)     \
  X(archive_read_support_filter_lzop)     \
  X(archive_read_support_filter_rpm)      \
  X(archive_read_support_filter_uu)       \
  X(archive_read_support_filter_xz)       \
  X(archive_read_support_filter_zstd)     \
  X(archive_read_support_format_all)      \
  X(archive_set_error)

struct ArchiveLibrary {
#define MORVAL_ARCHIVE_CALL_MEMBER(name) decltype(&::name) name = nullptr;
  MORVAL_ARCHIVE_CALLS(MORVAL_ARCHIVE_CALL_MEMBER)
#undef MORVAL_ARCHIVE_CALL_MEMBER
};

// The library's calls, loaded on the first call to this; nullptr when it
// cannot be loaded, with the loader's reason in `why`. The answer stands
// for the rest of the process.
const ArchiveLibrary* archiveLibrary(std::string& why);

}  // namespace morval

#endif  // MORVAL_ARCHIVES
