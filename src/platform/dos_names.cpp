#include "platform/dos_names.h"

#include <algorithm>
#include <array>

#include "platform/dos_codes.h"

namespace morval {

namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

char upperDosLetter(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

DosPath splitDosPath(std::string_view path) {
  DosPath result;
  if (path.size() >= 2 && path[1] == ':') {
    char letter = upperDosLetter(path[0]);
    result.drive = (letter >= 'A' && letter <= 'Z') ? letter - 'A' : 26;  // 26: no such drive
    path.remove_prefix(2);
  }
  result.fromRoot = !path.empty() && isSeparator(path.front());
  std::size_t start = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && !isSeparator(path[i])) continue;
    if (i > start) result.parts.emplace_back(path.substr(start, i - start));
    start = i + 1;
  }
  return result;
}

std::string upperDosName(std::string_view name) {
  std::string upper(name);
  for (char& c : upper) c = upperDosLetter(c);
  return upper;
}

std::string shortDosName(std::string_view hostName) {
  std::string folded = upperDosName(hostName);
  std::size_t dot = folded.find('.');
  bool longBase = dot == std::string::npos ? folded.size() > 8 : dot > 8;
  if (longBase) {
    folded.insert(8, 1, '.');
    dot = 8;
  }
  if (dot != std::string::npos && folded.size() > dot + 4) folded.resize(dot + 4);
  return folded;
}

std::string_view withoutTrailingDot(std::string_view part) {
  if (part.size() > 1 && part.back() == '.' && part != "..") part.remove_suffix(1);
  return part;
}

namespace {

// The bytes no DOS name holds, and those a name part may not hold besides
// (blanks, wildcards, separators and a second dot), as tables: a check of
// an area looks at every byte of a million names.
constexpr std::array<bool, 256> tableOf(std::string_view bytes, bool controls) {
  std::array<bool, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[static_cast<std::size_t>(c)] = controls;
  for (char c : bytes) table[static_cast<unsigned char>(c)] = true;
  return table;
}
constexpr std::array<bool, 256> kForbidden = tableOf("\"+,:;<=>[]|", true);
constexpr std::array<bool, 256> kRefusedInPart = tableOf("\"+,:;<=>[]| *?/\\.", true);

// The device a name part stands for, whatever its extension.
std::string_view deviceNamedBy(std::string_view part) {
  std::string base = upperDosName(part.substr(0, part.find('.')));
  for (std::string_view device : kDosDeviceNames)
    if (base == device) return device;
  return {};
}

}  // namespace

bool isForbiddenInDosName(char c) { return kForbidden[static_cast<unsigned char>(c)]; }

// A name that passes the bytes holds no drive and no separator: it is one
// part, which names a device by its base.
bool isDosFileName(std::string_view name) {
  std::size_t dot = name.find('.');
  std::string_view base = name.substr(0, dot);
  std::string_view extension = dot == std::string_view::npos ? "" : name.substr(dot + 1);
  bool shaped = !base.empty() && base.size() <= 8 && extension.size() <= 3 &&
                (dot == std::string_view::npos || !extension.empty());
  auto refused = [](char c) { return kRefusedInPart[static_cast<unsigned char>(c)]; };
  return shaped && std::none_of(base.begin(), base.end(), refused) &&
         std::none_of(extension.begin(), extension.end(), refused) && deviceNamedBy(name).empty();
}

bool holdsDosWildcard(std::string_view name) {
  return name.find_first_of("*?") != std::string_view::npos;
}

DotPart dotPartOf(std::string_view part) {
  if (part == ".") return DotPart::here;
  if (part == "..") return DotPart::parent;
  return DotPart::name;
}

ResolvedParts resolveDotParts(const std::vector<std::string>& parts) {
  ResolvedParts resolved;
  for (const std::string& part : parts) {
    switch (dotPartOf(part)) {
      case DotPart::name:
        resolved.parts.push_back(part);
        break;
      case DotPart::here:
        break;
      case DotPart::parent:
        if (resolved.parts.empty())
          resolved.aboveRoot = true;
        else
          resolved.parts.pop_back();
        break;
    }
  }
  return resolved;
}

std::vector<std::string> partsBelowRoot(const DosPath& path, std::string_view currentDirectory) {
  std::vector<std::string> parts;
  if (!path.fromRoot) parts = splitDosPath(currentDirectory).parts;
  parts.insert(parts.end(), path.parts.begin(), path.parts.end());
  return resolveDotParts(parts).parts;
}

NameMatch matchDosName(std::string_view dosPart, std::string_view hostName) {
  std::string_view wanted = withoutTrailingDot(dosPart);
  if (upperDosName(hostName) == upperDosName(wanted)) return NameMatch::sameLetters;
  if (shortDosName(hostName) == upperDosName(wanted)) return NameMatch::shortForm;
  return NameMatch::none;
}

std::string_view dosDeviceNamed(std::string_view path) {
  DosPath split = splitDosPath(path);
  if (split.parts.empty()) return {};
  return deviceNamedBy(split.parts.back());
}

bool namesDosDevice(std::string_view path) { return !dosDeviceNamed(path).empty(); }

std::uint16_t dosDeviceWord(std::string_view path) {
  std::string_view device = dosDeviceNamed(path);
  if (device == "CON") return dos::kConsoleDeviceWord;
  if (device == "NUL") return dos::kNulDeviceWord;
  return dos::kOtherDeviceWord;
}

std::string dosDirectoryOf(const std::vector<std::string>& hostNames) {
  std::string directory;
  for (const std::string& name : hostNames) {
    if (!directory.empty()) directory += '\\';
    directory += shortDosName(name);
  }
  return directory;
}

std::string dosPathFromRoot(int drive, std::string_view directory) {
  std::string path{static_cast<char>('A' + drive), ':', '\\'};
  path += directory;
  return path;
}

}  // namespace morval
