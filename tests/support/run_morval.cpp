#include "support/run_morval.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace morval::e2e {

namespace {

constexpr auto kTimeAllowed = std::chrono::seconds(60);

std::vector<std::string> childEnvironment(const std::map<std::string, std::string>& settings) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string_view setting(*entry);
    // A COMSPEC of the test's own would carry out the program's copies.
    if (setting.starts_with("MORVAL_") || setting.starts_with("COMSPEC=")) continue;
    entries.emplace_back(*entry);
  }
  for (const auto& [name, value] : settings) entries.push_back(name + "=" + value);
  return entries;
}

std::vector<char*> pointersTo(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& t : texts) pointers.push_back(t.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Only async-signal-safe calls between fork and exec.
[[noreturn]] void becomeMorval(const RunRequest& request, const std::filesystem::path& inputFile,
                               const std::filesystem::path& outputFile,
                               const std::filesystem::path& errorFile, char** argv, char** envp) {
  int input = open(inputFile.c_str(), O_RDONLY);
  int output = open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int errors = open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (input < 0 || output < 0 || errors < 0 || chdir(request.workingDirectory.c_str()) != 0) {
    _exit(127);
  }
  dup2(input, 0);
  dup2(output, 1);
  dup2(errors, 2);
  execve(MORVAL_BINARY, argv, envp);
  _exit(127);
}

RunOutcome awaitChild(pid_t child) {
  RunOutcome outcome;
  auto deadline = std::chrono::steady_clock::now() + kTimeAllowed;
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return outcome;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  outcome.exited = WIFEXITED(status);
  if (outcome.exited) outcome.exitCode = WEXITSTATUS(status);
  return outcome;
}

}  // namespace

ScratchTree::ScratchTree() {
  std::string name = (std::filesystem::temp_directory_path() / "morval-e2e-XXXXXX").string();
  if (mkdtemp(name.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = name;
}

RunOutcome runMorvalBinary(const RunRequest& request) {
  ScratchTree capture;
  std::filesystem::path outputFile = capture.path("stdout");
  std::filesystem::path inputFile = capture.path("stdin");
  std::filesystem::path errorFile = capture.path("stderr");
  capture.write("stdin", request.input);

  std::vector<std::string> args{MORVAL_BINARY};
  args.insert(args.end(), request.arguments.begin(), request.arguments.end());
  std::vector<std::string> env = childEnvironment(request.environment);
  std::vector<char*> argv = pointersTo(args);
  std::vector<char*> envp = pointersTo(env);

  pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) becomeMorval(request, inputFile, outputFile, errorFile, argv.data(), envp.data());
  RunOutcome outcome = awaitChild(child);
  outcome.output = fileBytes(outputFile);
  outcome.errors = fileBytes(errorFile);
  return outcome;
}

}  // namespace morval::e2e
