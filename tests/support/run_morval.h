// Running the built morval binary the way a user does: in a directory of
// its own, with standard input from a file (empty unless keys are given)
// and standard output and standard error to files, in a scratch tree that
// stands in for drive C.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace morval::e2e {

// A fresh directory (mkdtemp) removed with everything in it at the end.
class ScratchTree {
 public:
  ScratchTree();
  ~ScratchTree();
  ScratchTree(const ScratchTree&) = delete;
  ScratchTree& operator=(const ScratchTree&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path path(const std::string& relative) const { return root_ / relative; }

  // Writes bytes as they are, making the directories on the way.
  void write(const std::string& relative, const std::string& bytes) const;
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
  std::filesystem::path workingDirectory;
  std::vector<std::string> arguments;
  // Set for the run; COMSPEC and every other MORVAL_ setting of the
  // test's own environment are left out so that the host's defaults apply.
  std::map<std::string, std::string> environment;
  // The bytes standard input holds; none at all reads like /dev/null.
  std::string input;
};

struct RunOutcome {
  bool exited = false;  // ended by itself, within the time allowed
  int exitCode = -1;
  std::string output;  // every byte written to standard output
  std::string errors;  // every byte written to standard error
};

RunOutcome runMorvalBinary(const RunRequest& request);

// The bytes of a file as they are; empty when it cannot be read.
std::string fileBytes(const std::filesystem::path& file);

// The bytes of a text file: every line ended by CR LF.
std::string crlfLines(const std::vector<std::string>& lines);

// The bytes of a file in the repository, relative to its top.
std::string sourceFile(const std::string& relative);

}  // namespace morval::e2e
