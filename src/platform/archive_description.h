// The description an archive carries for a board (FILE_ID.DIZ, or
// DESC.SDI), read through the DOS file calls with libarchive: ZIP, LZH,
// RAR, 7-Zip, CAB, tar and their compressions. An archive is an upload,
// hostile until read: nothing is ever written, and an archive that would
// take more than the limits allow gives no description and a warning.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace morval {

class DosFiles;

// Whether this build reads archives (and so has --sync): a build for a
// host without libarchive has neither.
#ifdef MORVAL_ARCHIVES
inline constexpr bool kArchivesReadable = true;
#else
inline constexpr bool kArchivesReadable = false;
#endif

struct ArchiveLimits {
  std::size_t largestDescription = 64 * 1024;
  // What is unpacked on the way to the description, members skipped
  // included: a bomb stops here.
  std::uint64_t mostUnpacked = 64ull * 1024 * 1024;
  int mostMembers = 10000;
  // A format that seeks to read (7-Zip) has its file read whole first.
  std::size_t largestSeekingArchive = 256u * 1024 * 1024;
};

struct ArchiveDescription {
  std::optional<std::string> bytes;  // the description file's bytes, as stored
  std::string warning;               // why there is none, where that is worth telling
};

// Whether a file of this DOS name is one to look into: its extension is
// that of an archive format libarchive reads.
bool mayHoldDescription(std::string_view dosName);

// Whether a member's name, as the archive stores it, leads out of the
// place it would be unpacked to: "..", a root, a drive.
bool memberNameLeadsOut(std::string_view name);

// The description of the archive at a full DOS path.
ArchiveDescription readArchiveDescription(DosFiles& files, const std::string& dosPath,
                                          const ArchiveLimits& limits = {});

}  // namespace morval
