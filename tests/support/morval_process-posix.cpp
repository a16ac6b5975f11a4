// Running the built morval binary on a POSIX host: fork and exec in the
// run's directory, its standard handles on files, waited for with the
// resources it used.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "support/morval_process.h"

extern char** environ;

namespace morval::e2e {

namespace {

using Clock = std::chrono::steady_clock;

struct StandardFiles {
  std::filesystem::path input, output, errors;
};

// Only async-signal-safe calls between fork and exec.
[[noreturn]] void becomeMorval(const RunRequest& request, const StandardFiles& files, char** argv,
                               char** envp) {
  int input = open(files.input.c_str(), O_RDONLY);
  int output = open(files.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int errors = open(files.errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (input < 0 || output < 0 || errors < 0 || chdir(request.workingDirectory.c_str()) != 0)
    _exit(127);
  for (const auto& [resource, limit] : request.limits) {
    rlimit bound{limit, limit};
    if (setrlimit(resource, &bound) != 0) _exit(127);
  }
  if (request.user && (setgroups(0, nullptr) != 0 || setgid(request.user->second) != 0 ||
                       setuid(request.user->first) != 0))
    _exit(126);
  dup2(input, 0);
  dup2(output, 1);
  dup2(request.errorsInOutput ? output : errors, 2);
  close_range(3, ~0U, 0);  // the child holds its three standard handles only
  if (request.inChild) request.inChild();
  execve(argv[0], argv, envp);
  _exit(127);
}

// Waits for the child's end, killing it at the moment asked for or when
// its time runs out.
RunOutcome awaitChild(const RunRequest& request, pid_t child, Clock::time_point start) {
  RunOutcome outcome;
  int status = 0;
  struct rusage usage {};
  auto deadline = start + request.timeAllowed;
  // A kill at a chosen moment wants a fine poll.
  auto poll = request.killAfter ? std::chrono::microseconds(200) : std::chrono::microseconds(2000);
  while (wait4(child, &status, WNOHANG, &usage) != child) {
    auto now = Clock::now();
    if (request.killAfter && now - start >= *request.killAfter && !outcome.killed) {
      kill(child, SIGKILL);
      outcome.killed = true;
    } else if (now > deadline && !outcome.timedOut) {
      kill(child, SIGKILL);
      outcome.timedOut = true;
    }
    std::this_thread::sleep_for(poll);
  }
  outcome.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  outcome.exited = WIFEXITED(status);
  if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
  if (outcome.exited) outcome.exitCode = WEXITSTATUS(status);
  if (outcome.exited) outcome.killed = false;  // it ended before the kill took hold
  outcome.peakKilobytes = usage.ru_maxrss;
  return outcome;
}

}  // namespace

ScratchTree::ScratchTree() {
  std::string name = "/tmp/mvXXXXXX";
  if (mkdtemp(name.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = name;
}

std::vector<std::string> ownEnvironment() {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) entries.emplace_back(*entry);
  return entries;
}

RunOutcome runMorvalBinary(const RunRequest& request) {
  ScratchTree capture;
  StandardFiles files{"/dev/null", capture.path("stdout"), capture.path("stderr")};
  if (!request.input.empty()) {
    files.input = capture.path("stdin");
    capture.write("stdin", request.input);
  }
  std::vector<std::string> args = request.startedBy;
  args.emplace_back(MORVAL_BINARY);
  args.insert(args.end(), request.arguments.begin(), request.arguments.end());
  std::vector<std::string> env = childEnvironment(request.environment);
  std::vector<char*> argv = pointersTo(args);
  std::vector<char*> envp = pointersTo(env);

  auto start = Clock::now();
  pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) becomeMorval(request, files, argv.data(), envp.data());
  if (request.watch) request.watch(child);
  RunOutcome outcome = awaitChild(request, child, start);
  outcome.output = fileBytes(files.output);
  outcome.errors = fileBytes(files.errors);
  expectJsonLinesOf(request, outcome, capture.path("stdout"));
  return outcome;
}

}  // namespace morval::e2e
