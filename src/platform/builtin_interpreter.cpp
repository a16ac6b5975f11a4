#include "platform/builtin_interpreter.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/dos_codes.h"
#include "platform/dos_files.h"
#include "platform/dos_names.h"

namespace morval {

namespace {

constexpr std::string_view kLineEnd = "\r\n";

bool isDelimiter(char c) { return c == ' ' || c == '\t'; }

// Besides what DOS refuses in any name, this interpreter refuses wildcards,
// which it does not expand, and "/", which would start a switch.
bool isRefusedName(std::string_view name) {
  return holdsDosWildcard(name) || name.find('/') != std::string_view::npos ||
         std::any_of(name.begin(), name.end(), isForbiddenInDosName);
}

enum class Sink { Output, Nul, Refused };

struct CommandWords {
  std::vector<std::string> words;
  Sink sink = Sink::Output;
};

Sink sinkNamed(std::string_view target) {
  std::string device = upperDosName(target);
  if (!device.empty() && device.back() == ':') device.pop_back();
  if (device == "NUL") return Sink::Nul;
  if (device == "CON") return Sink::Output;
  return Sink::Refused;
}

bool isRedirection(char c) { return c == '<' || c == '>' || c == '|'; }

std::size_t wordEnd(std::string_view line, std::size_t from) {
  while (from < line.size() && !isDelimiter(line[from]) && !isRedirection(line[from])) ++from;
  return from;
}

// Splits the line into words and takes out an output redirection, which
// DOS allows anywhere on the line and with or without a blank after ">".
CommandWords splitCommandLine(std::string_view line) {
  CommandWords parsed;
  std::size_t at = 0;
  while (at < line.size()) {
    char c = line[at];
    if (isDelimiter(c)) {
      ++at;
    } else if (c == '>') {
      while (at < line.size() && line[at] == '>') ++at;
      while (at < line.size() && isDelimiter(line[at])) ++at;
      std::size_t end = wordEnd(line, at);
      Sink sink = sinkNamed(line.substr(at, end - at));
      if (parsed.sink != Sink::Refused) parsed.sink = sink;
      at = end;
    } else if (c == '<' || c == '|') {
      parsed.sink = Sink::Refused;
      ++at;
    } else {
      std::size_t end = wordEnd(line, at);
      parsed.words.emplace_back(line.substr(at, end - at));
      at = end;
    }
  }
  return parsed;
}

// Takes "." and ".." out of a path below the root; false when ".." would
// climb above it, a part is empty or a part is dots alone beyond "..".
bool normalisedParts(std::string_view path, std::vector<std::string>& parts) {
  std::vector<std::string> given;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('\\', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    bool onlyDots = part.find_first_not_of('.') == std::string_view::npos;
    if (part.empty() || (onlyDots && dotPartOf(part) == DotPart::name)) return false;
    given.emplace_back(part);
    start = end + 1;
  }
  ResolvedParts resolved = resolveDotParts(given);
  if (resolved.aboveRoot) return false;
  parts = std::move(resolved.parts);
  return true;
}

constexpr std::uint8_t kNotCarriedOut = 1;

// The return code for a failed call: its DOS error, or 13h and up for a
// critical error, as function 59h numbers them.
std::uint8_t returnCodeOf(const DosStatus& status) {
  return static_cast<std::uint8_t>(status.extendedError());
}

class Interpreter {
 public:
  Interpreter(DosFiles& files, const InterpreterOutput& output, bool silent)
      : files_(files), output_(output), silent_(silent) {}

  std::uint8_t run(const std::vector<std::string>& words) {
    std::string command = upperDosName(words.front());
    std::vector<std::string> arguments(words.begin() + 1, words.end());
    if (command != "COPY" && command != "DEL" && command != "ERASE")
      return refuse("Bad command or file name");
    for (const std::string& argument : arguments)
      if (argument.front() == '/') return refuse("Invalid switch - " + argument);
    if (arguments.empty()) return refuse("Required parameter missing");
    if (command == "COPY") return copy(arguments);
    return erase(arguments);
  }

  void say(std::string_view message) {
    if (silent_ || !output_) return;
    output_(std::string(message) + std::string(kLineEnd));
  }

  std::uint8_t refuse(std::string_view message) {
    say(message);
    return kNotCarriedOut;
  }

 private:
  std::uint8_t copy(const std::vector<std::string>& arguments) {
    if (arguments.size() > 2) return refuse("Too many parameters - " + arguments[2]);
    std::optional<std::string> source = fullDosPath(arguments[0], files_);
    std::optional<DosStatus> missing =
        source ? whyMissing(*source) : DosStatus::fail(dos::kPathNotFound);
    if (missing) {
      say("File not found - " + arguments[0]);
      return copiedNothing(*missing);
    }
    std::optional<std::string> destination =
        fullDosPath(arguments.size() == 2 ? arguments[1] : baseName(arguments[0]), files_);
    if (!destination) {
      say("File creation error");
      return copiedNothing(DosStatus::fail(dos::kPathNotFound));
    }
    if (*destination == *source) {
      say("File cannot be copied onto itself");
      return copiedNothing(DosStatus::fail(kNotCarriedOut));
    }
    DosStatus status = files_.replaceWithCopy(*source, *destination);
    if (status.ok()) {
      copiedFiles(1);
      return 0;
    }
    say(status.error == dos::kAccessDenied ? "Access denied" : "File creation error");
    return copiedNothing(status);
  }

  // A file that is not there is what a delete is for.
  std::uint8_t erase(const std::vector<std::string>& arguments) {
    if (arguments.size() > 1) return refuse("Too many parameters - " + arguments[1]);
    std::optional<std::string> path = fullDosPath(arguments[0], files_);
    if (!path) {
      say("File not found");
      return 0;
    }
    DosStatus status = files_.deleteFile(*path);
    if (status.ok()) return 0;
    bool absent = status.error == dos::kFileNotFound;
    say(status.error == dos::kAccessDenied ? "Access denied" : "File not found");
    return absent ? 0 : returnCodeOf(status);
  }

  // Only a file DOS reports as absent counts as missing (the reason is
  // given); a source that is there but cannot be read lets the copy itself
  // report the failure.
  std::optional<DosStatus> whyMissing(const std::string& path) {
    DosResult<std::uint16_t> probe = files_.open(path, 0);
    if (probe.ok()) {
      files_.close(probe.value);
      return std::nullopt;
    }
    if (probe.status.error == dos::kFileNotFound || probe.status.error == dos::kPathNotFound)
      return probe.status;
    return std::nullopt;
  }

  std::uint8_t copiedNothing(const DosStatus& why) {
    copiedFiles(0);
    return returnCodeOf(why);
  }

  static std::string baseName(const std::string& name) {
    std::size_t cut = name.find_last_of("\\:");
    return cut == std::string::npos ? name : name.substr(cut + 1);
  }

  void copiedFiles(int count) { say("        " + std::to_string(count) + " file(s) copied"); }

  DosFiles& files_;
  const InterpreterOutput& output_;
  bool silent_;
};

}  // namespace

std::optional<std::string> fullDosPath(std::string_view name, DosFiles& files) {
  std::string upper = upperDosName(name);
  std::string_view rest = upper;
  int drive;
  if (rest.size() >= 2 && rest[1] == ':' && rest[0] >= 'A' && rest[0] <= 'Z') {
    drive = rest[0] - 'A';
    rest.remove_prefix(2);
  } else {
    drive = files.currentDrive();
  }
  if (rest.empty() || drive < 0 || drive > 25) return std::nullopt;
  if (isRefusedName(rest)) return std::nullopt;

  std::string below;
  if (rest.front() == '\\') {
    below = rest.substr(1);
  } else {
    DosResult<std::string> directory = files.currentDirectory(drive);
    if (!directory.ok()) return std::nullopt;
    below = directory.value.empty() ? std::string(rest)
                                    : upperDosName(directory.value) + "\\" + std::string(rest);
  }
  std::vector<std::string> parts;
  if (!normalisedParts(below, parts) || parts.empty()) return std::nullopt;

  std::string path(1, static_cast<char>('A' + drive));
  path += ":";
  for (const std::string& part : parts) path += "\\" + part;
  return path;
}

std::string commandLineOfTail(std::string_view tail) {
  if (tail.empty()) return {};
  std::size_t length = static_cast<unsigned char>(tail[0]);
  std::string_view line = tail.substr(1, length);
  line = line.substr(0, line.find('\r'));
  std::size_t at = line.find_first_not_of(" \t");
  if (at == std::string_view::npos || line.size() < at + 2 || line[at] != '/' ||
      upperDosLetter(line[at + 1]) != 'C')
    return {};
  line.remove_prefix(at + 2);
  at = line.find_first_not_of(" \t");
  return at == std::string_view::npos ? std::string() : std::string(line.substr(at));
}

std::uint8_t runBuiltinCommand(std::string_view commandLine, DosFiles& files,
                               const InterpreterOutput& output) {
  CommandWords parsed = splitCommandLine(commandLine);
  Interpreter interpreter(files, output, parsed.sink == Sink::Nul);
  if (parsed.sink == Sink::Refused) return interpreter.refuse("Bad command or file name");
  if (parsed.words.empty()) return 0;
  return interpreter.run(parsed.words);
}

}  // namespace morval
