#include "services/prepared_path.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos_files.h"
#include "platform/dos_names.h"
#include "services/error_trap.h"
#include "services/runtime.h"

namespace morval {

namespace {

constexpr std::size_t kMaxPathLength = 129;

DosFiles& files() { return platform().files; }

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// Builds a path one typed character at a time. A part is what lies between
// two separators; `partStart` is where the current one begins.
class PathBuilder {
 public:
  explicit PathBuilder(std::string prefix) : path_(std::move(prefix)), partStart_(path_.size()) {}

  void add(char c) {
    if (isForbiddenInDosName(c)) raiseError(errors::kBadFileName);
    if (isSeparator(c)) {
      if (!dropDotPart()) path_ += c;
      startPart();
    } else if (c == '.') {
      addDot();
    } else {
      addNameCharacter(c);
    }
    if (path_.size() > kMaxPathLength) raiseError(errors::kBadFileName);
  }

  std::string finish() {
    dropDotPart();
    return std::move(path_);
  }

 private:
  std::string_view part() const { return std::string_view(path_).substr(partStart_); }
  DotPart dotPart() const { return dotPartOf(part()); }

  void startPart() {
    partStart_ = path_.size();
    beforeDot_ = 0;
    afterDot_ = 0;
    hasDot_ = false;
  }

  void addDot() {
    if (dotPart() == DotPart::here) {  // becomes ".."
      path_ += '.';
      return;
    }
    if (dotPart() == DotPart::parent || hasDot_) raiseError(errors::kBadFileName);
    path_ += '.';
    hasDot_ = true;
  }

  // Eight characters before the dot, three after; a ninth gets a dot put in
  // front of it, and characters beyond the third after the dot are dropped.
  void addNameCharacter(char c) {
    if (dotPart() != DotPart::name) raiseError(errors::kBadFileName);
    if (!hasDot_ && beforeDot_ == 8) {
      path_ += '.';
      hasDot_ = true;
    }
    if (!hasDot_) {
      path_ += c;
      ++beforeDot_;
    } else if (afterDot_ < 3) {
      path_ += c;
      ++afterDot_;
    }
  }

  // A part "." goes; ".." takes the part before it along (an empty part
  // between doubled separators counts as one). Either way the separator
  // that follows is not copied.
  bool dropDotPart() {
    if (dotPart() == DotPart::name) return false;
    ResolvedParts resolved = resolveDotParts(partsFromRoot());
    if (resolved.aboveRoot) raiseError(errors::kBadFileName);
    std::size_t length = kRootLength;
    for (const std::string& kept : resolved.parts) length += kept.size() + 1;
    path_.resize(length);
    return true;
  }

  // Every part after the drive's root, empty ones included; the parts
  // before the current one hold no "." or "..", each went when it ended.
  std::vector<std::string> partsFromRoot() const {
    std::vector<std::string> parts;
    std::size_t start = kRootLength;
    for (std::size_t i = start; i <= path_.size(); ++i) {
      if (i < path_.size() && !isSeparator(path_[i])) continue;
      parts.push_back(path_.substr(start, i - start));
      start = i + 1;
    }
    return parts;
  }

  static constexpr std::size_t kRootLength = 3;  // the drive, ":" and the root separator

  std::string path_;
  std::size_t partStart_;
  int beforeDot_ = 0;
  int afterDot_ = 0;
  bool hasDot_ = false;
};

// "C:" and, for a name not starting at the root, "\" + the drive's current
// directory + "\".
std::string pathPrefix(std::string_view& name) {
  char letter;
  if (name.size() >= 2 && name[1] == ':') {
    letter = upperDosLetter(name[0]);
    name.remove_prefix(2);
  } else {
    letter = static_cast<char>('A' + files().currentDrive());
  }
  std::string prefix{letter, ':'};
  if (name.empty() || !isSeparator(name[0])) {
    DosResult<std::string> directory = files().currentDirectory(letter - 'A');
    if (directory.status.critical) criticalErrorHandler(*directory.status.critical);
    if (!directory.ok()) raiseError(errors::kDeviceUnavailable);
    prefix += '\\';
    if (!directory.value.empty()) prefix += directory.value + '\\';
  }
  return prefix;
}

}  // namespace

bool namesDevice(std::string_view name) {
  static constexpr std::string_view kDevices[] = {"KYBD", "SCRN", "CONS", "COM1", "COM2",
                                                  "LPT1", "LPT2", "LPT3", "PIPE"};
  if (name.size() < 5 || name[4] != ':') return false;
  std::string head = upperDosName(name.substr(0, 4));
  return std::find(std::begin(kDevices), std::end(kDevices), head) != std::end(kDevices);
}

std::string preparedPath(std::string_view name) {
  PathBuilder path(pathPrefix(name));
  for (char c : name) path.add(upperDosLetter(c));
  return path.finish();
}

text preparePath(const text& name) { return text::result(preparedPath(name.bytes())); }

}  // namespace morval
