// What the parts of the POSIX file layer (host_files-posix.h) share: the
// retrying system calls, the refusals told as DOS statuses, and a few
// looks at names. Only those parts include it.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/area_listing.h"
#include "platform/dos_files.h"
#include "platform/held_path-posix.h"
#include "platform/read_file_notes.h"

namespace morval::posix_files {

// A scratch copy's name: the prefix and mkostemp's six characters.
constexpr std::size_t kScratchNameLength = sizeof kScratchPrefix - 1 + 6;

inline DosStatus fail(std::uint16_t code) { return DosStatus::fail(code); }

// The directory part of a host path ("." for a bare name, "/" for the root's).
std::string parentOf(const std::string& path);
bool isCurrentDirectory(const std::string& directory);

// The system calls, tried again when a signal interrupts them.
int retryingOpen(const char* path, int flags, mode_t mode = 0);
int retryingOpenAt(int directory, const char* name, int flags, mode_t mode = 0);
ssize_t retryingRead(int fd, void* buffer, std::size_t count);

// A file without write bits is read-only to DOS, also for root, whom the
// host's own access test lets through: it is neither written nor deleted.
bool readOnlyToDos(const struct stat& entry);
// What stands under a name where a file was expected.
DosStatus notAFile(const struct stat& info);
// A refusal of an access to a host path: the file's own when it is there
// and the user may not have that access to it, else its directory's.
DosStatus refusalAt(const std::string& path, bool writing, DosStatus status);
// Removing or adding a name is the directory's to refuse.
DosStatus directoryRefusal(DosStatus status);

// A file this run made goes if a signal ends the run before the run is done
// with it. Called while signals are held, so nothing comes between the two.
void noteMadeFile(const std::string& path, int fd);
// The entry the walk ended at, as it is now: a link put there since is not
// the file the run read.
std::optional<FileLook> lookBeneath(const HeldPath& held);

// The drive letters' host directories: C: the host root unless the
// environment's MORVAL_DRIVE_<LETTER> settings say otherwise
// (host_files_names-posix.cpp).
std::map<int, std::string> driveRoots(const std::vector<std::string>& environment);
// MORVAL_LOCK_WAIT=<seconds>: how long a run waits for another one's area
// (host_files_lock-posix.cpp).
double lockWaitSeconds(const std::vector<std::string>& environment);

}  // namespace morval::posix_files
