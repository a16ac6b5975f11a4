#include "platform/area_lock.h"

#include <thread>

namespace morval::area_lock {

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(20);

}  // namespace

bool mayLock(Found found) { return found == Found::nothing || found == Found::plainFile; }

std::optional<std::string> holderText(const Holder& holder) {
  std::string pid = holder.pid ? " (pid " + std::to_string(*holder.pid) + ")" : "";
  std::string program = holder.program;
  if (program.size() > 4 && program.ends_with(".exe")) program.resize(program.size() - 4);
  if (program == "morval" || (program.empty() && holder.ownLockBusy))
    return "another run of morval" + pid;
  if (!program.empty()) return "another program, " + program + pid;
  if (holder.pid) return "another program" + pid;
  return std::nullopt;
}

std::string refusalReason(Found found, const std::string& whose) {
  std::string what;
  switch (found) {
    case Found::notOpenable:
      return std::string("the area's lock file ") + kLockFileName + " (" + whose +
             ") may not be opened by the user running morval, so the area cannot be locked "
             "against the board's other programs: let this user read and write it, or remove "
             "it, and the next run makes it anew";
    case Found::symbolicLink:
      what = "is a symbolic link";
      break;
    case Found::hardLink:
      what = "has more than one name (a hard link)";
      break;
    case Found::notAFile:
      what = "is not a plain file";
      break;
    default:
      return "";
  }
  return std::string("the area's lock file ") + kLockFileName + " " + what +
         "; morval locks the area on that file only where it is a plain file of one name: "
         "remove it, and the next run makes it anew";
}

Hold takeInOrder(const std::vector<std::function<Try()>>& locks, std::chrono::duration<double> wait,
                 const std::function<bool(double waitedSeconds)>& goesOn) {
  auto start = std::chrono::steady_clock::now();
  auto deadline = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(wait);
  std::size_t next = 0;
  bool anyTaken = false;
  for (;;) {
    for (; next < locks.size(); ++next) {
      Try got = locks[next]();
      if (got == Try::refused) return Hold::refused;
      if (got == Try::busy) break;
      anyTaken = anyTaken || got == Try::taken;
    }
    if (next == locks.size()) return anyTaken ? Hold::held : Hold::unlocked;
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return Hold::timedOut;
    if (goesOn && !goesOn(std::chrono::duration<double>(now - start).count()))
      return Hold::timedOut;
    std::this_thread::sleep_for(kPollInterval);
  }
}

}  // namespace morval::area_lock
