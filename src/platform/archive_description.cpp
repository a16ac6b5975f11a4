// libarchive reads the archive through a callback that takes its bytes
// from a DOS handle, so every host and the in-memory files serve it alike.
// The callback also keeps the bounds: libarchive unpacks a member it skips
// inside its own calls, so what has come out of the decompressors is
// looked at each time it asks for more of the file.
#include "platform/archive_description.h"

#ifdef MORVAL_ARCHIVES
#include <archive.h>
#include <archive_entry.h>
#endif

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>

#include "platform/dos_files.h"
#include "platform/dos_names.h"

namespace morval {

namespace {

constexpr std::string_view kArchiveExtensions[] = {"ZIP", "LZH", "LHA", "RAR", "7Z",  "CAB",
                                                   "TAR", "TGZ", "TBZ", "TXZ", "GZ",  "BZ2",
                                                   "XZ",  "Z",   "ARC", "ISO", "CPIO"};
constexpr std::string_view kDescriptionNames[] = {"FILE_ID.DIZ", "DESC.SDI"};

#ifdef MORVAL_ARCHIVES

constexpr std::uint16_t kBlockSize = 32768;

struct Source {
  DosFiles& files;
  std::uint16_t handle = 0;
  const ArchiveLimits& limits;
  std::array<std::uint8_t, kBlockSize> buffer{};
  bool unpackedTooMuch = false;
};

la_ssize_t readFromHandle(archive* reader, void* data, const void** block) {
  auto& source = *static_cast<Source*>(data);
  if (static_cast<std::uint64_t>(archive_filter_bytes(reader, 0)) > source.limits.mostUnpacked) {
    source.unpackedTooMuch = true;
    archive_set_error(reader, EIO, "unpacks to too much");
    return -1;
  }
  DosResult<std::uint16_t> got = source.files.read(source.handle, source.buffer.data(), kBlockSize);
  if (!got.ok()) {
    archive_set_error(reader, EIO, "DOS error %u", unsigned{got.status.error});
    return -1;
  }
  *block = source.buffer.data();
  return got.value;
}

#endif  // MORVAL_ARCHIVES

std::string upperText(std::string_view name) {
  std::string upper(name);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return upper;
}

ArchiveDescription warned(std::string why) { return {std::nullopt, std::move(why)}; }

#ifdef MORVAL_ARCHIVES

bool isDescriptionName(std::string_view name) {
  std::string upper = upperText(name);
  return std::find(std::begin(kDescriptionNames), std::end(kDescriptionNames), upper) !=
         std::end(kDescriptionNames);
}

// A member's name as stored, whatever character set it is in.
std::string memberName(archive_entry* entry) {
  const char* name = archive_entry_pathname(entry);
  return name != nullptr ? name : "";
}

std::string libraryError(archive* reader) {
  const char* text = archive_error_string(reader);
  return text != nullptr ? text : "unknown error";
}

// The description member's bytes, no more than the limit allows.
ArchiveDescription readMember(archive* reader, archive_entry* entry, Source& source) {
  std::size_t largest = source.limits.largestDescription;
  std::string name = memberName(entry);
  if (archive_entry_filetype(entry) != AE_IFREG)
    return warned("its " + name + " is not a plain file");
  if (archive_entry_size_is_set(entry) &&
      static_cast<std::uint64_t>(archive_entry_size(entry)) > largest)
    return warned("its " + name + " is larger than " + std::to_string(largest / 1024) + " KB");
  std::string bytes;
  std::array<char, 8192> piece{};
  for (;;) {
    la_ssize_t got = archive_read_data(reader, piece.data(), piece.size());
    if (got < 0)
      return warned(source.unpackedTooMuch
                        ? "it unpacks to too much"
                        : "its " + name + " cannot be read: " + libraryError(reader));
    if (got == 0) break;
    bytes.append(piece.data(), static_cast<std::size_t>(got));
    if (bytes.size() > largest)
      return warned("its " + name + " is larger than " + std::to_string(largest / 1024) + " KB");
  }
  return {std::move(bytes), {}};
}

ArchiveDescription readMembers(archive* reader, Source& source) {
  archive_entry* entry = nullptr;
  for (int members = 0;; ++members) {
    if (members >= source.limits.mostMembers)
      return warned("it holds more than " + std::to_string(source.limits.mostMembers) + " members");
    int got = archive_read_next_header(reader, &entry);
    if (got == ARCHIVE_EOF) return {};
    if (got < ARCHIVE_WARN)
      return warned(source.unpackedTooMuch ? "it unpacks to too much"
                                           : "it cannot be read: " + libraryError(reader));
    std::string name = memberName(entry);
    if (memberNameLeadsOut(name)) return warned("a member's name leads out of it: " + name);
    if (isDescriptionName(name)) return readMember(reader, entry, source);
  }
}

#endif  // MORVAL_ARCHIVES

}  // namespace

bool mayHoldDescription(std::string_view dosName) {
  std::size_t dot = dosName.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string extension = upperText(dosName.substr(dot + 1));
  return std::find(std::begin(kArchiveExtensions), std::end(kArchiveExtensions), extension) !=
         std::end(kArchiveExtensions);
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

ArchiveDescription readArchiveDescription(DosFiles& files, const std::string& dosPath,
                                          const ArchiveLimits& limits) {
  DosResult<std::uint16_t> opened = files.open(dosPath, 0);
  if (!opened.ok()) return warned("it cannot be opened");
  Source source{files, opened.value, limits};
  std::unique_ptr<archive, int (*)(archive*)> reader(archive_read_new(), archive_read_free);
  ArchiveDescription found = warned("libarchive could not start");
  if (reader) {
    archive_read_support_filter_all(reader.get());
    archive_read_support_format_all(reader.get());
    if (archive_read_open(reader.get(), &source, nullptr, readFromHandle, nullptr) == ARCHIVE_OK)
      found = readMembers(reader.get(), source);
    else
      found = warned("it cannot be read: " + libraryError(reader.get()));
  }
  reader.reset();
  files.close(source.handle);
  return found;
}

#endif  // MORVAL_ARCHIVES

}  // namespace morval
