// Running the built morval binary as a child and measuring it: how long it
// took, how much memory it held at its peak, and how it ended, optionally
// killing it at a chosen moment. Standard input is /dev/null, so every key
// wait ends; standard output goes to a file that the outcome carries back.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "support/sample_list.h"

extern char** environ;

namespace morval::measured {

struct Outcome {
  bool exited = false;  // ended by itself
  int exitCode = -1;
  bool killed = false;    // ended by the kill the caller asked for
  int signal = 0;         // the signal that ended it, if one did
  bool timedOut = false;  // still running when the time allowed ran out
  std::string output;
  long peakKilobytes = 0;  // ru_maxrss of the child
  double seconds = 0;

  bool showedHelp() const {
    return output.find("Either The MORVAL.CFG File Could Not Be Found") != std::string::npos;
  }
  bool completed() const { return output.find(" Done ......") != std::string::npos; }
  bool fatalReport() const {
    return output.find(" in line No line number in module") != std::string::npos;
  }
};

inline std::string readWhole(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeWhole(const std::filesystem::path& file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A fresh directory with a name DOS can reach (8 characters), removed with
// everything in it at the end.
class ScratchDir {
 public:
  ScratchDir() {
    std::string name = "/tmp/mvXXXXXX";
    if (mkdtemp(name.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = name;
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path operator/(const std::string& name) const { return root_ / name; }

 private:
  std::filesystem::path root_;
};

struct Run {
  std::filesystem::path directory;  // the working directory
  std::vector<std::string> arguments;
  std::chrono::milliseconds timeAllowed{10000};
  std::optional<std::chrono::microseconds> killAfter;
  std::vector<std::string> environment;  // "NAME=value" settings added for the run
  std::string tag;                       // tells apart the output of runs started at once
  // The user and group the run has instead of the test's (root only), with
  // no other groups.
  std::optional<std::pair<uid_t, gid_t>> user;
  std::vector<std::pair<int, rlim_t>> limits;  // resource limits (RLIMIT_...) of the child
  // Called with the child's process id as soon as it runs, on the caller's
  // thread; the wait for its end begins when this returns.
  std::function<void(pid_t)> watch;
  // A program that starts the binary (a tracer), by its full path, with its
  // own arguments before the binary's path.
  std::vector<std::string> startedBy;
  // Called in the child just before the program is started, with the same
  // care as between fork and exec: async-signal-safe calls only.
  std::function<void()> inChild;
};

namespace detail {

inline std::vector<std::string> childEnvironment() {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string_view e(*entry);
    // The host's defaults: drive C is the root, the built-in interpreter
    // runs the commands, the date is today's.
    if (e.starts_with("MORVAL_") || e.starts_with("COMSPEC=")) continue;
    entries.emplace_back(e);
  }
  return entries;
}

inline std::vector<char*> pointersTo(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& t : texts) pointers.push_back(t.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace detail

inline Outcome runMorval(const Run& run) {
  std::filesystem::path outputFile =
      run.directory.parent_path() /
      (run.directory.filename().string() + (run.tag.empty() ? "" : "." + run.tag) + ".out");
  std::vector<std::string> args = run.startedBy;
  args.emplace_back(MORVAL_BINARY);
  args.insert(args.end(), run.arguments.begin(), run.arguments.end());
  // The run's own settings first, so that they win over the test's.
  std::vector<std::string> env = run.environment;
  std::vector<std::string> inherited = detail::childEnvironment();
  env.insert(env.end(), inherited.begin(), inherited.end());
  std::vector<char*> argv = detail::pointersTo(args);
  std::vector<char*> envp = detail::pointersTo(env);

  auto start = std::chrono::steady_clock::now();
  pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    // Only async-signal-safe calls between fork and exec.
    int input = open("/dev/null", O_RDONLY);
    int output = open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (input < 0 || output < 0 || chdir(run.directory.c_str()) != 0) _exit(127);
    for (const auto& [resource, limit] : run.limits) {
      rlimit bound{limit, limit};
      if (setrlimit(resource, &bound) != 0) _exit(127);
    }
    if (run.user && (setgroups(0, nullptr) != 0 || setgid(run.user->second) != 0 ||
                     setuid(run.user->first) != 0))
      _exit(126);
    dup2(input, 0);
    dup2(output, 1);
    dup2(output, 2);
    close_range(3, ~0U, 0);  // the child holds its three standard handles only
    if (run.inChild) run.inChild();
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }

  if (run.watch) run.watch(child);
  Outcome outcome;
  int status = 0;
  struct rusage usage {};
  auto deadline = start + run.timeAllowed;
  for (;;) {
    pid_t done = wait4(child, &status, WNOHANG, &usage);
    if (done == child) break;
    auto now = std::chrono::steady_clock::now();
    if (run.killAfter && now - start >= *run.killAfter && !outcome.killed) {
      kill(child, SIGKILL);
      outcome.killed = true;
    } else if (now > deadline && !outcome.timedOut) {
      kill(child, SIGKILL);
      outcome.timedOut = true;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(run.killAfter ? 200 : 2000));
  }
  outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  outcome.exited = WIFEXITED(status);
  if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
  if (outcome.exited) outcome.exitCode = WEXITSTATUS(status);
  if (outcome.exited) outcome.killed = false;  // it ended before the kill took hold
  outcome.peakKilobytes = usage.ru_maxrss;
  outcome.output = readWhole(outputFile);
  std::error_code ignored;
  std::filesystem::remove(outputFile, ignored);
  return outcome;
}

// A run in the area's directory with the area as the configuration's
// directory, the way a sysop starts it.
inline Outcome runInArea(const std::filesystem::path& area,
                         std::optional<std::chrono::microseconds> killAfter = std::nullopt) {
  Run run;
  run.directory = area;
  run.arguments = {area.string()};
  run.killAfter = killAfter;
  return runMorval(run);
}

// A file area holding a configuration (the sample's unless given) and a
// list.
inline void writeArea(const std::filesystem::path& dir, const std::string& list,
                      const std::string& config = sample::config()) {
  writeWhole(dir / "MORVAL.CFG", config);
  writeWhole(dir / "ZKFILES.BBS", list);
}

// The list as one run in a healthy area of its own leaves it.
inline std::string updatedBy(const std::string& list) {
  ScratchDir clean;
  writeArea(clean.root(), list);
  Run run;
  run.directory = clean.root();
  run.arguments = {clean.root().string()};
  run.timeAllowed = std::chrono::seconds(60);
  Outcome outcome = runMorval(run);
  EXPECT_TRUE(outcome.completed()) << outcome.output;
  return readWhole(clean / "ZKFILES.BBS");
}

// The peak memory a run may take. A sanitizer build carries shadow memory
// and quarantine of its own.
#if defined(__SANITIZE_ADDRESS__)
constexpr long kPeakKilobytesAllowed = 512 * 1024;
#else
constexpr long kPeakKilobytesAllowed = 64 * 1024;
#endif

}  // namespace morval::measured
