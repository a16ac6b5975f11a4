// What the harness that runs the built program does the same on every
// host: the environment a run starts with, the scratch tree's files, the
// bytes of files and the file area a sysop runs. Making the tree and
// starting the program are each host's own (morval_process-posix.cpp,
// morval_process-win32.cpp).
#include "support/morval_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#ifndef _WIN32
#include <sys/wait.h>
#endif
#include <iterator>
#include <system_error>

namespace morval::e2e {

namespace {

// Setting names in any letter case, as Windows takes them.
bool startsIgnoringCase(std::string_view text, std::string_view prefix) {
  // The size test comes first because std::equal takes its length from the prefix and would read
  // past the end of a shorter text. The casts keep bytes above 127 from reaching toupper as
  // negative values, for which it is undefined.
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           return std::toupper(static_cast<unsigned char>(a)) ==
                  std::toupper(static_cast<unsigned char>(b));
         });
}

// A COMSPEC of the test's own would carry out the program's copies; a
// MORVAL_ setting would move its drives, date or waits.
bool leftOut(std::string_view setting, const std::map<std::string, std::string>& settings) {
  // MORVAL_ is matched without an equals sign, so it covers every name that begins so; COMSPEC=
  // carries one, so a longer name such as COMSPEC2 stays.
  if (startsIgnoringCase(setting, "MORVAL_") || startsIgnoringCase(setting, "COMSPEC="))
    return true;
  // The equals sign ends the name: a run setting TZ drops the inherited "tz=UTC" but keeps
  // "TZDIR=/x". Without this the child could get two entries of one name.
  return std::any_of(settings.begin(), settings.end(), [&](const auto& named) {
    return startsIgnoringCase(setting, named.first + "=");
  });
}

}  // namespace

void expectJsonLinesOf(const RunRequest& request, const RunOutcome& outcome,
                       const std::filesystem::path& output) {
  const std::vector<std::string>& words = request.arguments;
  // A status above 4 is none of morval's: the harness's child never became
  // morval (a check in the child, an exec that failed).
  if (!outcome.exited || outcome.exitCode > 4 ||
      std::find(words.begin(), words.end(), "--json") == words.end())
    return;
  std::istringstream lines(outcome.output);
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    // getline takes off only the LF, so a line ended by CR LF still has its CR here.
    if (line.ends_with('\r')) line.pop_back();
    // With exceptions off, a malformed or empty line parses to a discarded value, which is no
    // object, so the check below fails with the line's text instead of throwing.
    nlohmann::json object = nlohmann::json::parse(line, nullptr, false);
    EXPECT_TRUE(object.is_object() && object.contains("type"))
        << "standard output of --json holds a line that is no record: " << line;
  }
  EXPECT_GT(count, 0) << "a --json run wrote no record";
#ifndef _WIN32
  std::filesystem::path source(MORVAL_SOURCE_DIR);
  std::string command = "python3 '" + (source / "tests/json_lines_valid.py").string() + "' '" +
                        (source / "doc/schema").string() + "' '" + output.string() + "' 2>&1";
  std::string said;
  // This stays -1 when popen fails. That value does not read as a normal exit, so exitStatus
  // becomes -1 too and the last check fails rather than passing unnoticed.
  int status = -1;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    // Reads to the end of the pipe before pclose, so the script can finish writing however much it
    // reports.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
      said.append(buffer, n);
    status = ::pclose(pipe);
  }
  int exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  static bool toldOfSkip = false;
  // Status 77 counts as a skipped check and passes; the static flag limits the notice to one per
  // test process.
  if (exitStatus == 77 && !toldOfSkip) {
    toldOfSkip = true;
    std::fprintf(stderr, "JSON Schema check skipped: %s", said.c_str());
  }
  EXPECT_TRUE(exitStatus == 0 || exitStatus == 77) << said << outcome.output;
#else
  (void)output;
#endif
}

std::vector<std::string> childEnvironment(const std::map<std::string, std::string>& settings) {
  std::vector<std::string> entries;
  // Each text is tested before it is moved from; the list is a temporary that lives until the loop
  // ends.
  for (std::string& setting : ownEnvironment())
    if (!leftOut(setting, settings)) entries.push_back(std::move(setting));
  for (const auto& [name, value] : settings) entries.push_back(name + "=" + value);
  return entries;
}

// The pointers lead into the strings themselves, so the vector must outlive their use and stay
// unchanged meanwhile.
std::vector<char*> pointersTo(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& t : texts) pointers.push_back(t.data());
  pointers.push_back(nullptr);
  return pointers;
}

std::string fileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFileBytes(const std::filesystem::path& file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

ScratchTree::~ScratchTree() {
  // The error code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

void ScratchTree::write(const std::string& relative, std::string_view bytes) const {
  std::filesystem::path file = path(relative);
  std::filesystem::create_directories(file.parent_path());
  writeFileBytes(file, bytes);
}

std::optional<std::string> ScratchTree::read(const std::string& relative) const {
  std::filesystem::path file = path(relative);
  // A directory of that name also gives nothing, while an empty file gives an empty string.
  if (!std::filesystem::is_regular_file(file)) return std::nullopt;
  return fileBytes(file);
}

std::map<std::string, std::string> ScratchTree::filesIn(
    const std::string& relativeDirectory) const {
  std::map<std::string, std::string> files;
  // Subdirectories are neither entered nor listed, and a directory that does not exist makes the
  // iterator throw.
  for (const auto& entry : std::filesystem::directory_iterator(path(relativeDirectory))) {
    if (entry.is_regular_file()) files[entry.path().filename().string()] = fileBytes(entry.path());
  }
  return files;
}

std::map<std::string, std::string> ScratchTree::filesBesideLock(
    const std::string& relativeDirectory) const {
  std::map<std::string, std::string> files = filesIn(relativeDirectory);
  auto lock = files.find("MORVAL.LCK");
  // A lock file with bytes in it is kept, so a comparison of the files shows it.
  if (lock != files.end() && lock->second.empty()) files.erase(lock);
  return files;
}

std::string crlfLines(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  return bytes;
}

std::string joinedLines(const std::string& errors) {
  std::string joined = errors;
  // The CR LF form goes first; otherwise the shorter one would match inside it and leave a stray
  // CR. "morval: a\r\nmorval: b" becomes "morval: a; b".
  for (std::string end : {"\r\nmorval: ", "\nmorval: "})
    for (std::size_t at = joined.find(end); at != std::string::npos; at = joined.find(end, at)) {
      if (joined.compare(at + end.size(), 6, "hint: ") == 0) {
        // Steps past the hint's prefix, since searching again from the same place would find it
        // forever.
        at += end.size();
        continue;
      }
      joined.replace(at, end.size(), "; ");
    }
  return joined;
}

std::string sourceFile(const std::string& relative) {
  return fileBytes(std::filesystem::path(MORVAL_SOURCE_DIR) / relative);
}

void writeArea(const std::filesystem::path& area, const std::string& list,
               const std::string& config) {
  writeFileBytes(area / "MORVAL.CFG", config);
  writeFileBytes(area / "ZKFILES.BBS", list);
}

RunRequest runIn(const std::filesystem::path& area) {
  RunRequest run;
  run.workingDirectory = area;
  // The area is the first argument, so a caller can append options to the request before running
  // it.
  run.arguments = {area.string()};
  return run;
}

RunOutcome runInArea(const std::filesystem::path& area,
                     std::optional<std::chrono::microseconds> killAfter) {
  RunRequest run = runIn(area);
  run.killAfter = killAfter;
  return runMorvalBinary(run);
}

std::string updatedBy(const std::string& list) {
  ScratchTree clean;
  writeArea(clean.root(), list);
  RunOutcome outcome = runInArea(clean.root());
  // A failed expectation does not stop the function, so the caller still gets whatever the list
  // then holds.
  EXPECT_TRUE(outcome.completed()) << outcome.output;
  return fileBytes(clean.path("ZKFILES.BBS"));
}

}  // namespace morval::e2e
