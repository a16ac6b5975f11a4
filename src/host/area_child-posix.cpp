/*
 * Runs one area as a child process and ties its life to the board's. runAreaChild forks, the child
 * turns itself into a fresh run by execv, and the calling thread drains both pipes before it reaps
 * the child and fills a ChildEnd. The set of running pids and the stopping signal are shared by
 * all such threads under one mutex. holdBoardSignals has to come first, since the functions
 * boardStopOnHost hands out poll for the signals it blocked.
 */
#include "host/area_child-posix.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <set>

namespace morval {

namespace {

constexpr const char* kOwnProgram = "/proc/self/exe";

// The runs under way, so that a signal to the board reaches each; once the
// board is stopping no new one starts.
std::mutex childrenMutex;
// Holds a pid from its fork until waitpid has returned; read and changed only under childrenMutex.
std::set<pid_t> runningChildren;
int stoppingSignal = 0;

sigset_t boardSignals;

// Only async-signal-safe calls between fork and exec: the parent may run
// other threads.
[[noreturn]] void becomeAreaRun(pid_t board, const char* directory, int output, int errors,
                                char* const* argv) {
  // The run ends when the board does (a board killed outright included);
  // a board that ended before this line leaves no one to ask.
  if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || ::getppid() != board) ::_exit(127);
  // A signal mask outlives both fork and execv, so without this the run would start with SIGTERM
  // blocked and not end on it.
  sigset_t none;
  sigemptyset(&none);
  ::pthread_sigmask(SIG_SETMASK, &none, nullptr);
  // The copies dup2 makes stay open across execv, while the pipe ends themselves close there.
  int nothing = ::open("/dev/null", O_RDWR);
  if (nothing < 0 || ::chdir(directory) != 0) ::_exit(127);
  ::dup2(nothing, 0);
  ::dup2(output, 1);
  ::dup2(errors, 2);
  ::execv(kOwnProgram, argv);
  ::_exit(127);
}

// The run's standard output to its end, and its standard error as it
// comes.
std::string readToEnd(int output, int errors, const AreaNote& note) {
  std::string bytes, said;
  char buffer[65536];
  // Both pipes are watched at once: a run blocked on a full error pipe would never finish its
  // output.
  pollfd ends[2] = {{output, POLLIN, 0}, {errors, POLLIN, 0}};
  while (ends[0].fd >= 0 || ends[1].fd >= 0) {
    if (::poll(ends, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (pollfd& end : ends) {
      // A hang-up counts as an event too; read then gives what is left, and 0 at the end.
      if (end.fd < 0 || end.revents == 0) continue;
      ssize_t n = ::read(end.fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        end.fd = -1;  // poll leaves a negative one out
        continue;
      }
      std::string& into = &end == &ends[0] ? bytes : said;
      into.append(buffer, static_cast<std::size_t>(n));
      if (&end == &ends[1]) noteWaitLines(said, note);
    }
  }
  return bytes;
}

// Why fork gave no process: a limit that a run ending beside it may lift.
ChildEnd noProcess(int error) {
  ChildEnd end;
  end.processLimit = error == EAGAIN || error == ENOMEM;
  end.notStarted = error == EAGAIN   ? "no process could be started: the process limit (ulimit -u) "
                                       "is reached"
                   : error == ENOMEM ? "no process could be started: there is not enough memory"
                                     : "it could not be started";
  return end;
}

// Takes the lock that fork is made under, so a run is either in the set and gets the signal, or
// finds stoppingSignal set and is not started.
void passOnToChildren(int signal) {
  std::lock_guard lock(childrenMutex);
  stoppingSignal = signal;
  for (pid_t child : runningChildren) ::kill(child, signal);
}

[[noreturn]] void endBySignal(int signal) {
  // Death by a signal skips the usual flush of stdio buffers.
  std::fflush(nullptr);
  std::signal(signal, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(signal);
  ::_exit(128 + signal);
}

}  // namespace

ChildEnd runAreaChild(const std::string& directory, const std::vector<std::string>& arguments,
                      const AreaNote& note) {
  ChildEnd end;
  if (std::optional<std::string> why = whyNotAnArea(std::filesystem::path(directory))) {
    end.notStarted = *why;
    return end;
  }
  std::vector<std::string> words{"morval"};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // These pointers lead into words, which must stay unchanged until the fork; the child itself may
  // not allocate.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  int pipeEnds[2], errorEnds[2];
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) {
    end.notStarted = "no pipe for its output";
    return end;
  }
  if (::pipe2(errorEnds, O_CLOEXEC) != 0) {
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    end.notStarted = "no pipe for its output";
    return end;
  }
  pid_t board = ::getpid();
  pid_t child = -1;
  // Still 0 after the block when no fork was tried, which tells a stopped board from a failed
  // fork.
  int forkError = 0;
  {
    std::lock_guard lock(childrenMutex);
    if (stoppingSignal == 0) {
      child = ::fork();
      if (child == 0)
        becomeAreaRun(board, directory.c_str(), pipeEnds[1], errorEnds[1], argv.data());
      forkError = errno;
      if (child > 0) runningChildren.insert(child);
    }
  }
  ::close(pipeEnds[1]);
  ::close(errorEnds[1]);
  if (child < 0) {
    ::close(pipeEnds[0]);
    ::close(errorEnds[0]);
    if (forkError == 0) {
      end.notStarted = "not run: the board was stopped";
      return end;
    }
    return noProcess(forkError);
  }
  end.started = true;
  end.output = readToEnd(pipeEnds[0], errorEnds[0], note);
  ::close(pipeEnds[0]);
  ::close(errorEnds[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  {
    std::lock_guard lock(childrenMutex);
    runningChildren.erase(child);
  }
  // A child that fails before or at execv still counts as started and shows exit status 127.
  end.exited = WIFEXITED(status);
  if (end.exited) end.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
  return end;
}

void holdBoardSignals() {
  sigemptyset(&boardSignals);
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    struct sigaction now {};
    ::sigaction(signal, nullptr, &now);
    if (now.sa_handler != SIG_IGN) sigaddset(&boardSignals, signal);
  }
  ::pthread_sigmask(SIG_BLOCK, &boardSignals, nullptr);
}

BoardStop boardStopOnHost() {
  BoardStop stop;
  stop.signalled = [] {
    timespec now{0, 0};
    // The zero timeout makes this a look without waiting; a signal found is taken off the pending
    // ones.
    int signal = ::sigtimedwait(&boardSignals, nullptr, &now);
    return signal > 0 ? signal : 0;
  };
  stop.passOn = passOnToChildren;
  stop.endRunning = [] { passOnToChildren(SIGKILL); };
  stop.endBy = endBySignal;
  return stop;
}

}  // namespace morval
