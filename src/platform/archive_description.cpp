// libarchive reads the archive through a callback that takes its bytes
// from a DOS handle, so every host and the in-memory files serve it alike.
// The callback also keeps the bounds: libarchive unpacks a member it skips
// inside its own calls, so what has come out of the decompressors is
// looked at each time it asks for more of the file.
#include "platform/archive_description.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <vector>

#include "platform/archive_library.h"
#include "platform/dos_files.h"
#include "platform/dos_names.h"

namespace morval {

namespace {

constexpr std::string_view kArchiveExtensions[] = {"ZIP", "LZH", "LHA", "RAR", "7Z", "CAB",
                                                   "TAR", "TGZ", "TBZ", "TXZ", "GZ", "BZ2",
                                                   "XZ",  "Z",   "ARC", "ISO"};
constexpr std::string_view kDescriptionNames[] = {"FILE_ID.DIZ", "DESC.SDI"};
// Formats libarchive reads only with seeks.
constexpr std::string_view kSeekingExtensions[] = {"7Z", "ISO"};

#ifdef MORVAL_ARCHIVES

constexpr std::uint16_t kBlockSize = 32768;

// The archive's bytes come from its DOS handle as libarchive asks for
// them; a format that seeks (7-Zip keeps its index at the end) has the
// file read whole first, as far as the limit allows.
struct Source {
  const ArchiveLibrary& calls;
  DosFiles& files;
  std::uint16_t handle = 0;
  const ArchiveLimits& limits;
  std::array<std::uint8_t, kBlockSize> buffer{};
  std::optional<std::string> whole;  // the file, for a format that seeks
  std::size_t offset = 0;            // where in `whole` the next read starts
  bool unpackedTooMuch = false;
};

DosResult<std::uint16_t> readBlock(Source& source) {
  return source.files.read(source.handle, source.buffer.data(), kBlockSize);
}

la_ssize_t readFromSource(archive* reader, void* data, const void** block) {
  auto& source = *static_cast<Source*>(data);
  const ArchiveLibrary& calls = source.calls;
  if (static_cast<std::uint64_t>(calls.archive_filter_bytes(reader, 0)) >
      source.limits.mostUnpacked) {
    source.unpackedTooMuch = true;
    calls.archive_set_error(reader, EIO, "unpacks to too much");
    return -1;
  }
  if (source.whole) {
    std::size_t left = source.whole->size() - std::min(source.offset, source.whole->size());
    std::size_t piece = std::min<std::size_t>(left, kBlockSize);
    *block = source.whole->data() + source.offset;
    source.offset += piece;
    return static_cast<la_ssize_t>(piece);
  }
  DosResult<std::uint16_t> got = readBlock(source);
  if (!got.ok()) {
    calls.archive_set_error(reader, EIO, "DOS error %u", unsigned{got.status.error});
    return -1;
  }
  *block = source.buffer.data();
  return got.value;
}

la_int64_t seekInSource(archive*, void* data, la_int64_t offset, int whence) {
  auto& source = *static_cast<Source*>(data);
  auto size = static_cast<la_int64_t>(source.whole->size());
  la_int64_t base = whence == SEEK_SET   ? 0
                    : whence == SEEK_CUR ? static_cast<la_int64_t>(source.offset)
                                         : size;
  la_int64_t target = base + offset;
  if (target < 0 || target > size) return ARCHIVE_FATAL;
  source.offset = static_cast<std::size_t>(target);
  return target;
}

// The whole file, or nothing when it is larger than the limit or cannot
// be read.
std::optional<std::string> wholeFile(Source& source) {
  std::string bytes;
  for (;;) {
    DosResult<std::uint16_t> got = readBlock(source);
    if (!got.ok()) return std::nullopt;
    if (got.value == 0) return bytes;
    bytes.append(reinterpret_cast<const char*>(source.buffer.data()), got.value);
    if (bytes.size() > source.limits.largestSeekingArchive) return std::nullopt;
  }
}

#endif  // MORVAL_ARCHIVES

std::string upperText(std::string_view name) {
  std::string upper(name);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return upper;
}

ArchiveDescription warned(std::string why) { return {std::nullopt, std::move(why)}; }

std::string extensionOf(std::string_view dosName) {
  std::size_t dot = dosName.rfind('.');
  std::size_t slash = dosName.find_last_of("\\:");
  if (dot == std::string_view::npos || (slash != std::string_view::npos && slash > dot)) return "";
  return upperText(dosName.substr(dot + 1));
}

template <std::size_t n>
bool isOneOf(const std::string& upper, const std::string_view (&names)[n]) {
  return std::find(std::begin(names), std::end(names), upper) != std::end(names);
}

#ifdef MORVAL_ARCHIVES

bool isDescriptionName(std::string_view name) {
  return isOneOf(upperText(name), kDescriptionNames);
}

// A member's name as stored, whatever character set it is in.
std::string memberName(const ArchiveLibrary& calls, archive_entry* entry) {
  const char* name = calls.archive_entry_pathname(entry);
  return name != nullptr ? name : "";
}

bool seeksToRead(std::string_view dosPath) {
  return isOneOf(extensionOf(dosPath), kSeekingExtensions);
}

std::string libraryError(const ArchiveLibrary& calls, archive* reader) {
  const char* text = calls.archive_error_string(reader);
  return text != nullptr ? text : "unknown error";
}

// The description member's bytes, no more than the limit allows.
ArchiveDescription readMember(archive* reader, archive_entry* entry, Source& source) {
  const ArchiveLibrary& calls = source.calls;
  std::size_t largest = source.limits.largestDescription;
  std::string name = memberName(calls, entry);
  if (calls.archive_entry_filetype(entry) != AE_IFREG)
    return warned("its " + name + " is not a plain file");
  if (calls.archive_entry_size_is_set(entry) &&
      static_cast<std::uint64_t>(calls.archive_entry_size(entry)) > largest)
    return warned("its " + name + " is larger than " + std::to_string(largest / 1024) + " KB");
  std::string bytes;
  std::array<char, 8192> piece{};
  for (;;) {
    la_ssize_t got = calls.archive_read_data(reader, piece.data(), piece.size());
    if (got < 0)
      return warned(source.unpackedTooMuch
                        ? "it unpacks to too much"
                        : "its " + name + " cannot be read: " + libraryError(calls, reader));
    if (got == 0) break;
    bytes.append(piece.data(), static_cast<std::size_t>(got));
    if (bytes.size() > largest)
      return warned("its " + name + " is larger than " + std::to_string(largest / 1024) + " KB");
  }
  return {std::move(bytes), {}};
}

ArchiveDescription readMembers(archive* reader, Source& source) {
  const ArchiveLibrary& calls = source.calls;
  archive_entry* entry = nullptr;
  for (int members = 0;; ++members) {
    if (members >= source.limits.mostMembers)
      return warned("it holds more than " + std::to_string(source.limits.mostMembers) + " members");
    int got = calls.archive_read_next_header(reader, &entry);
    if (got == ARCHIVE_EOF) return {};
    if (got < ARCHIVE_WARN)
      return warned(source.unpackedTooMuch ? "it unpacks to too much"
                                           : "it cannot be read: " + libraryError(calls, reader));
    std::string name = memberName(calls, entry);
    if (memberNameLeadsOut(name)) return warned("a member's name leads out of it: " + name);
    if (isDescriptionName(name)) return readMember(reader, entry, source);
  }
}

#endif  // MORVAL_ARCHIVES

}  // namespace

bool mayHoldDescription(std::string_view dosName) {
  return isOneOf(extensionOf(dosName), kArchiveExtensions);
}

bool memberNameLeadsOut(std::string_view name) {
  if (name.starts_with('/') || name.starts_with('\\')) return true;
  if (name.size() >= 2 && name[1] == ':') return true;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    if (name.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

#ifndef MORVAL_ARCHIVES

ArchiveDescription readArchiveDescription(DosFiles&, const std::string&, const ArchiveLimits&) {
  return warned("this build reads no archives");
}

#else

// Only the decompressors libarchive runs in the process. One it has no
// library for it runs as a program of that name ("bzip2 -d"), and Windows
// looks for that program in the current directory, the area's, where
// whoever uploads a file can put one. libarchive says which filters need a
// program: their support call answers ARCHIVE_WARN.
void supportFiltersInProcess(const ArchiveLibrary& calls, archive* reader) {
  using FilterSupport = int (*)(archive*);
  static const std::vector<FilterSupport> inProcess = [&calls] {
    std::vector<FilterSupport> found;
    for (FilterSupport support :
         {calls.archive_read_support_filter_bzip2, calls.archive_read_support_filter_compress,
          calls.archive_read_support_filter_gzip, calls.archive_read_support_filter_grzip,
          calls.archive_read_support_filter_lrzip, calls.archive_read_support_filter_lz4,
          calls.archive_read_support_filter_lzip, calls.archive_read_support_filter_lzma,
          calls.archive_read_support_filter_lzop, calls.archive_read_support_filter_rpm,
          calls.archive_read_support_filter_uu, calls.archive_read_support_filter_xz,
          calls.archive_read_support_filter_zstd}) {
      std::unique_ptr<archive, int (*)(archive*)> probe(calls.archive_read_new(),
                                                        calls.archive_read_free);
      if (probe && support(probe.get()) == ARCHIVE_OK) found.push_back(support);
    }
    return found;
  }();
  for (FilterSupport support : inProcess) support(reader);
}

ArchiveDescription readArchiveDescription(DosFiles& files, const std::string& dosPath,
                                          const ArchiveLimits& limits) {
  std::string why;
  const ArchiveLibrary* library = archiveLibrary(why);
  if (library == nullptr) return warned("libarchive cannot be loaded: " + why);
  const ArchiveLibrary& calls = *library;
  DosResult<std::uint16_t> opened = files.open(dosPath, 0);
  if (!opened.ok()) return warned("it cannot be opened");
  Source source{calls, files, opened.value, limits, {}, std::nullopt, 0, false};
  std::unique_ptr<archive, int (*)(archive*)> reader(calls.archive_read_new(),
                                                     calls.archive_read_free);
  ArchiveDescription found = warned("libarchive could not start");
  if (seeksToRead(dosPath)) {
    source.whole = wholeFile(source);
    if (!source.whole)
      found =
          warned("it is larger than " + std::to_string(limits.largestSeekingArchive >> 20) + " MB");
  }
  if (reader && (source.whole || !seeksToRead(dosPath))) {
    supportFiltersInProcess(calls, reader.get());
    calls.archive_read_support_format_all(reader.get());
    calls.archive_read_set_callback_data(reader.get(), &source);
    calls.archive_read_set_read_callback(reader.get(), readFromSource);
    if (source.whole) calls.archive_read_set_seek_callback(reader.get(), seekInSource);
    if (calls.archive_read_open1(reader.get()) == ARCHIVE_OK)
      found = readMembers(reader.get(), source);
    else
      found = warned("it cannot be read: " + libraryError(calls, reader.get()));
  }
  reader.reset();
  files.close(source.handle);
  return found;
}

#endif  // MORVAL_ARCHIVES

}  // namespace morval
