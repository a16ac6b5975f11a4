// DOS names against host names: a DOS path split into its drive and parts,
// and the two ways a host name answers to a DOS name part (the same letters
// in another case, or the short form a long host name is folded to).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace morval {

// A DOS path taken apart. Both "\" and "/" separate parts; empty parts
// (doubled separators) are dropped.
struct DosPath {
  int drive = -1;         // 0 for A:, -1 when the path names no drive
  bool fromRoot = false;  // a separator follows the drive (or starts the path)
  std::vector<std::string> parts;
};

DosPath splitDosPath(std::string_view path);

// a-z taken as A-Z; every other byte stays (DOS upper-cases no other
// letter in a name).
char upperDosLetter(char c);
std::string upperDosName(std::string_view name);

// The short form of a host name, folded the way a typed name part is
// prepared: upper case, a dot after the eighth character when no dot comes
// before it, at most three characters after the dot. "zkfiles.bbs" stays
// "ZKFILES.BBS"; "fileareas_long" becomes "FILEAREA.S_L".
std::string shortDosName(std::string_view hostName);

// DOS's character devices, by the names a path opens them with.
inline constexpr std::string_view kDosDeviceNames[] = {
    "CON", "NUL", "AUX", "PRN", "COM1", "COM2", "COM3", "COM4", "LPT1", "LPT2", "LPT3", "CLOCK$"};

// Whether the last part of a DOS path names one of DOS's character devices,
// with or without an extension: only such a name may open a device.
bool namesDosDevice(std::string_view path);
// The device it names ("CON", "COM3"), empty when it names none.
std::string_view dosDeviceNamed(std::string_view path);
// The device information word of a handle opened on the device a path
// names (see namesDosDevice).
std::uint16_t dosDeviceWord(std::string_view path);

// A name part without the trailing dot that means "no extension"
// ("README." is README); "." and ".." stay as they are.
std::string_view withoutTrailingDot(std::string_view part);

// Whether a host name is one a DOS program can open as it stands: a base
// of one to eight bytes, an extension of one to three after a single dot,
// no byte DOS refuses, no blank or wildcard, and no device's name.
bool isDosFileName(std::string_view name);

// Bytes DOS refuses in a file name: the control characters and
// " + , : ; < = > [ ] |. (The drive's ":" is taken off before a name's
// bytes are looked at.)
bool isForbiddenInDosName(char c);

// Whether a name holds one of DOS's wildcards, "*" or "?": it names no one
// file, so a call that opens, creates or looks up a file refuses it.
bool holdsDosWildcard(std::string_view name);

// What a path part does to the parts before it: a name goes below them,
// "." stays where they lead, ".." takes the last of them away.
enum class DotPart { name, here, parent };
DotPart dotPartOf(std::string_view part);

// The parts of a path from a drive's root with "." and ".." taken out.
// `aboveRoot` tells that a ".." found no part left to take away: where a
// name is prepared DOS refuses such a path, while a host may stay at the
// root; the caller decides.
struct ResolvedParts {
  std::vector<std::string> parts;
  bool aboveRoot = false;
};
ResolvedParts resolveDotParts(const std::vector<std::string>& parts);

// The parts below its drive's root that a path names for the file calls: a
// path not from the root goes on from the drive's current directory (a
// path below the root, "" for the root itself), doubled separators count
// as one, and "." and ".." are resolved, a ".." above the root staying at
// the root.
std::vector<std::string> partsBelowRoot(const DosPath& path, std::string_view currentDirectory);

enum class NameMatch { none, sameLetters, shortForm };

// How a host name answers to a prepared DOS name part. A trailing dot of
// the DOS part ("README.") means no extension, as it does on DOS.
NameMatch matchDosName(std::string_view dosPart, std::string_view hostName);

// The DOS name of a directory below a drive's root, from the names of the
// host directories on the way there (as DOS bytes): each one's short form,
// "\" between them, "" for the root itself.
std::string dosDirectoryOf(const std::vector<std::string>& hostNames);

// That directory's path from the root of its drive (0 = A:), as a call
// that opens or looks up a file takes it: "D:\FILEAREA.S_L".
std::string dosPathFromRoot(int drive, std::string_view directory);

}  // namespace morval
