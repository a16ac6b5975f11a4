// Archives made in memory with libarchive's writer, for the tests of what
// reads them: a format, a compression, and members in order.
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace morval::test {

struct Member {
  std::string name;
  std::string bytes;
  // A member of this many zero bytes instead (bytes left empty), written
  // in pieces so that the test never holds it whole.
  std::uint64_t zeros = 0;
  bool sizeUnknown = false;  // written without its size ahead (streamed)
};

enum class ArchiveKind { zip, tarGzip, tarBzip2, tarXz, sevenZip, cpio };

inline std::string makeArchive(ArchiveKind kind, const std::vector<Member>& members) {
  archive* writer = archive_write_new();
  switch (kind) {
    case ArchiveKind::zip:
      archive_write_set_format_zip(writer);
      break;
    case ArchiveKind::tarGzip:
      archive_write_set_format_pax_restricted(writer);
      archive_write_add_filter_gzip(writer);
      archive_write_set_filter_option(writer, "gzip", "compression-level", "1");
      break;
    case ArchiveKind::tarBzip2:
      archive_write_set_format_pax_restricted(writer);
      archive_write_add_filter_bzip2(writer);
      break;
    case ArchiveKind::tarXz:
      archive_write_set_format_pax_restricted(writer);
      archive_write_add_filter_xz(writer);
      break;
    case ArchiveKind::sevenZip:
      archive_write_set_format_7zip(writer);
      break;
    case ArchiveKind::cpio:
      archive_write_set_format_cpio_newc(writer);
      break;
  }
  std::string bytes;
  archive_write_open(
      writer, &bytes, nullptr,
      [](archive*, void* data, const void* buffer, size_t length) -> la_ssize_t {
        static_cast<std::string*>(data)->append(static_cast<const char*>(buffer), length);
        return static_cast<la_ssize_t>(length);
      },
      nullptr);
  const std::string zeroPiece(1 << 20, '\0');
  for (const Member& member : members) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, member.name.c_str());
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    std::uint64_t size = member.zeros != 0 ? member.zeros : member.bytes.size();
    if (!member.sizeUnknown) archive_entry_set_size(entry, static_cast<la_int64_t>(size));
    archive_write_header(writer, entry);
    if (member.zeros != 0) {
      for (std::uint64_t left = member.zeros; left > 0;) {
        std::size_t piece =
            left < zeroPiece.size() ? static_cast<std::size_t>(left) : zeroPiece.size();
        archive_write_data(writer, zeroPiece.data(), piece);
        left -= piece;
      }
    } else {
      archive_write_data(writer, member.bytes.data(), member.bytes.size());
    }
    archive_entry_free(entry);
  }
  archive_write_close(writer);
  archive_write_free(writer);
  return bytes;
}

}  // namespace morval::test
