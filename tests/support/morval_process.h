// Running the built morval binary the way a user does: in a directory of
// its own, with standard input from a file (none unless keys are given)
// and standard output and standard error to files, and measuring the run:
// how it ended, how long it took, how much memory it held at its peak,
// optionally ending it at a chosen moment. The scratch tree stands in for
// a drive or a file area. The host parts are morval_process-posix.cpp and
// morval_process-win32.cpp; the rest is morval_process.cpp.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/sample_list.h"

namespace morval::e2e {

// A fresh directory removed with everything in it at the end. Its name is
// a short one DOS can reach (mv and up to six more characters).
class ScratchTree {
 public:
  ScratchTree();
  ~ScratchTree();
  ScratchTree(const ScratchTree&) = delete;
  ScratchTree& operator=(const ScratchTree&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path path(const std::string& relative) const { return root_ / relative; }

  // Writes bytes as they are, making the directories on the way.
  void write(const std::string& relative, std::string_view bytes) const;
  // Nothing when the file does not exist.
  std::optional<std::string> read(const std::string& relative) const;
  // The files of a directory with their bytes, by name.
  std::map<std::string, std::string> filesIn(const std::string& relativeDirectory) const;
  // The same, less the area's lock file while it is empty, as every run
  // leaves it: what a run left there beside its lock.
  std::map<std::string, std::string> filesBesideLock(const std::string& relativeDirectory) const;

 private:
  std::filesystem::path root_;
};

struct RunRequest {
  std::filesystem::path workingDirectory{};
  std::vector<std::string> arguments{};
  // Set for the run; the test's own setting of the same name, COMSPEC and
  // every other MORVAL_ setting of the test's environment are left out, so
  // that the host's defaults apply.
  std::map<std::string, std::string> environment{};
  // The bytes standard input holds; none at all is the null device.
  std::string input{};
  // Longer than this, the run is ended and counts as timed out.
  std::chrono::milliseconds timeAllowed{60000};
  // Ended (SIGKILL, TerminateProcess) this long after its start.
  std::optional<std::chrono::microseconds> killAfter{};

  // POSIX hosts only (a Windows run refuses them):
  // The user and group the run has instead of the test's (root only), with
  // no other groups.
  std::optional<std::pair<unsigned, unsigned>> user{};
  std::vector<std::pair<int, unsigned long>> limits{};  // resource limits (RLIMIT_...) of the child
  // Called with the child's process id as soon as it runs, on the caller's
  // thread; the wait for its end begins when this returns.
  std::function<void(int)> watch{};
  // A program that starts the binary (a tracer), by its full path, with its
  // own arguments before the binary's path.
  std::vector<std::string> startedBy{};
  // Called in the child just before the program is started, with the same
  // care as between fork and exec: async-signal-safe calls only.
  std::function<void()> inChild{};

  // Every host: standard error on the handle of standard output, as "2>&1" gives it:
  // every byte in RunOutcome::output.
  bool errorsInOutput = false;
};

struct RunOutcome {
  bool exited = false;     // ended by itself, within the time allowed
  int exitCode = -1;       // when it exited
  bool killed = false;     // ended by the kill the request asked for
  int signal = 0;          // the signal that ended it, if one did (POSIX)
  bool timedOut = false;   // still running when the time allowed ran out
  std::string output;      // every byte written to standard output
  std::string errors;      // every byte written to standard error
  long peakKilobytes = 0;  // the child's peak resident memory (POSIX)
  double seconds = 0;      // from the start to the end

  bool showedHelp() const {
    return output.find("Either The MORVAL.CFG File Could Not Be Found") != std::string::npos;
  }
  bool completed() const { return output.find(" Done ......") != std::string::npos; }
  bool fatalReport() const {
    return output.find(" in line No line number in module") != std::string::npos;
  }
};

RunOutcome runMorvalBinary(const RunRequest& request);

// A run given --json that ended by itself with one of morval's statuses
// (0 to 4): its standard output (also in the file) holds JSON Lines and
// nothing else, each object valid against the schema of its type in
// doc/schema/ (checked with Python's jsonschema where it is installed; a
// POSIX host only). Called by runMorvalBinary.
void expectJsonLinesOf(const RunRequest& request, const RunOutcome& outcome,
                       const std::filesystem::path& output);

// The environment a run starts with, as NAME=value texts in UTF-8: the
// test's own (ownEnvironment, each host's) without the settings named in
// RunRequest::environment's comment, then the run's settings.
std::vector<std::string> childEnvironment(const std::map<std::string, std::string>& settings);
std::vector<std::string> ownEnvironment();

// The texts as a null-ended array of pointers into them, as exec takes.
std::vector<char*> pointersTo(std::vector<std::string>& texts);

// The bytes of a file as they are; empty when it cannot be read.
std::string fileBytes(const std::filesystem::path& file);
// Writes bytes as they are over whatever the file held.
void writeFileBytes(const std::filesystem::path& file, std::string_view bytes);

// The bytes of a text file: every line ended by CR LF.
std::string crlfLines(const std::vector<std::string>& lines);

// The bytes of a file in the repository, relative to its top.
std::string sourceFile(const std::string& relative);

// Standard error with a cause's further lines joined to it as the one
// sentence they were cut from: each "morval: " line after the first
// follows the one before after "; " ("hint: " lines stay lines of their
// own). A cause is cut into lines of about
// 160 characters at its "; ".
std::string joinedLines(const std::string& errors);

// --- A file area, run the way a sysop starts it --------------------------------

// A file area holding a configuration (the sample's unless given) and a
// list.
void writeArea(const std::filesystem::path& area, const std::string& list,
               const std::string& config = sample::config());

// A run in the area's directory with the area as the configuration's
// directory.
RunRequest runIn(const std::filesystem::path& area);
RunOutcome runInArea(const std::filesystem::path& area,
                     std::optional<std::chrono::microseconds> killAfter = std::nullopt);

// The list as one run in a healthy area of its own leaves it.
std::string updatedBy(const std::string& list);

}  // namespace morval::e2e
