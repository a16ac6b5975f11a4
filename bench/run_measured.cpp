// Runs one command the way the benchmark script needs it measured, and
// prints on its own standard output, in one line:
//   wall_ns user_ns system_ns max_rss_kb read_calls write_calls
// The command's standard input is /dev/null and its standard output goes to
// OUTFILE. The system call counts come from /proc/<pid>/io, read while the
// finished child is still a zombie, so they include its own children and
// cost the run nothing. The child is started with vfork so that the peak
// resident size it inherits before exec is this small program's, not a
// scripting language's.
//
//   run_measured OUTFILE COMMAND [ARGS...]
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

long long nowNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000000000LL + t.tv_nsec;
}

long long nanoseconds(const timeval& t) { return t.tv_sec * 1000000000LL + t.tv_usec * 1000LL; }

// The syscr and syscw lines of /proc/<pid>/io.
bool readCallCounts(pid_t pid, long long& reads, long long& writes) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/io", static_cast<int>(pid));
  std::FILE* io = std::fopen(path, "r");
  if (!io) return false;
  char line[128];
  reads = writes = -1;
  while (std::fgets(line, sizeof line, io)) {
    std::sscanf(line, "syscr: %lld", &reads);
    std::sscanf(line, "syscw: %lld", &writes);
  }
  std::fclose(io);
  return reads >= 0 && writes >= 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s OUTFILE COMMAND [ARGS...]\n", argv[0]);
    return 2;
  }
  int in = open("/dev/null", O_RDONLY);
  int out = open(argv[1], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || out < 0) {
    std::perror("run_measured");
    return 2;
  }
  long long start = nowNs();
  pid_t pid = vfork();
  if (pid == 0) {
    dup2(in, 0);
    dup2(out, 1);
    execvp(argv[2], argv + 2);
    _exit(127);
  }
  if (pid < 0) {
    std::perror("vfork");
    return 2;
  }
  siginfo_t info{};
  waitid(P_PID, pid, &info, WEXITED | WNOWAIT);
  long long wall = nowNs() - start;
  long long reads = -1, writes = -1;
  readCallCounts(pid, reads, writes);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  std::printf("%lld %lld %lld %ld %lld %lld\n", wall, nanoseconds(usage.ru_utime),
              nanoseconds(usage.ru_stime), usage.ru_maxrss, reads, writes);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}
