/*
 * Runs this same program again as a child process in a given directory and turns whatever happens
 * into a ChildEnd. What fails before or at the fork fills notStarted; once the child exists, the
 * parent drains the pipe to its end and only then waits, since a child with much output would
 * block on a full pipe that nobody reads.
 */
#include "host/area_child-posix.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace morval {

namespace {

constexpr const char* kOwnProgram = "/proc/self/exe";

// Only async-signal-safe calls between fork and exec: the parent may run
// other threads.
[[noreturn]] void becomeAreaRun(const char* directory, int output, char* const* argv) {
  int nothing = ::open("/dev/null", O_RDWR);
  // A failure here or in execv reaches the parent as a started run with exit status 127.
  if (nothing < 0 || ::chdir(directory) != 0) ::_exit(127);
  ::dup2(nothing, 0);
  ::dup2(output, 1);
  ::dup2(nothing, 2);
  ::execv(kOwnProgram, argv);
  ::_exit(127);
}

std::string readToEnd(int fd) {
  std::string bytes;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0)
      bytes.append(buffer, static_cast<std::size_t>(n));
    else if (n == 0 || errno != EINTR)
      return bytes;
  }
}

}  // namespace

ChildEnd runAreaChild(const std::string& directory, const std::vector<std::string>& arguments) {
  ChildEnd end;
  std::error_code error;
  if (!std::filesystem::is_directory(directory, error)) {
    end.notStarted = "not a directory";
    return end;
  }
  std::vector<std::string> words{"morval"};
  words.insert(words.end(), arguments.begin(), arguments.end());
  // The pointers lead into words, which must stay unchanged until the fork; building them in the
  // child would need allocation, which is not async-signal-safe.
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  int pipeEnds[2];
  // The flag closes both original ends at an exec, also in children other threads fork meanwhile;
  // the copy dup2 makes lacks it and stays open.
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) {
    end.notStarted = "no pipe for its output";
    return end;
  }
  pid_t child = ::fork();
  if (child == 0) becomeAreaRun(directory.c_str(), pipeEnds[1], argv.data());
  ::close(pipeEnds[1]);
  if (child < 0) {
    ::close(pipeEnds[0]);
    end.notStarted = "it could not be started";
    return end;
  }
  end.started = true;
  end.output = readToEnd(pipeEnds[0]);
  ::close(pipeEnds[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  end.exited = WIFEXITED(status);
  if (end.exited) end.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
  return end;
}

}  // namespace morval
