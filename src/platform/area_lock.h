// The area lock's rules, the same on every host. A run holds its file
// area with two locks: one of its own host's (flock on the directory on
// POSIX, a directory handle on Windows, which only runs of the same build
// see) and a byte-range lock on the area's lock file, MORVAL.LCK, which
// every host sees: fcntl record locks on POSIX, LockFileEx on Windows, and
// wine and a Samba share map the one to the other. An upload tool that
// cannot flock the directory takes an exclusive lock on the same bytes
// while it writes.
//
// The lock file is made empty by the first run, never written, and left
// in place: a killed run's lock goes with its process, so none is stale.
// It is locked only where it is a plain file of one name; a link there
// would put the lock (or, made anew, the file) somewhere else, so the run
// refuses the area and says why. A lock file the run may not open (another
// user's, mode 0600) cannot be locked either: the run refuses the area
// rather than go on without the lock that the other user's tools see.
//
// Both locks are taken within one wait, in a fixed order (the host's own
// first), so that two runs never each hold one and wait for the other.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace morval::area_lock {

inline constexpr char kLockFileName[] = "MORVAL.LCK";
// The locked range: the first byte, which the empty file never holds.
inline constexpr std::uint64_t kFirstLockedByte = 0;
inline constexpr std::uint64_t kLockedBytes = 1;

// What the area holds under the lock file's name, seen without following
// a link.
enum class Found { nothing, plainFile, symbolicLink, hardLink, notAFile, notOpenable };

// A run locks only nothing (the file is then made) or a plain file.
bool mayLock(Found found);

// Why the run refuses the area, for the cause line; `whose` tells the
// owner and mode of a file the run may not open ("owned by bob, mode 0600").
std::string refusalReason(Found found, const std::string& whose = "");

// Who held the area when the wait ran out, as far as the host can tell: the
// process of a lock and its program's name, or only that the host's own
// lock was the busy one (which only runs of morval take).
struct Holder {
  std::optional<long> pid;
  std::string program;  // "" when the host cannot tell
  bool ownLockBusy = false;
};

// "another run of morval (pid 4242)", "another program, rsync (pid 77)";
// nothing when the host cannot tell who it is.
std::optional<std::string> holderText(const Holder& holder);

// One lock as a host tries it, once, without waiting.
enum class Try {
  taken,
  busy,         // another run or program holds it: try again
  unavailable,  // the file system gives no such lock (or no file for it): go on without it
  refused,      // the lock file is not one to lock: the run may not use the area
};

// What the run has of its area once the wait is over.
enum class Hold {
  held,      // every lock the file system gives is the run's
  unlocked,  // the file system gives none: the run goes on unlocked, as without a lock
  timedOut,  // another run or program held one for the whole wait
  refused,
};

// Told while a run waits for its area, about every 20 ms, with the seconds
// waited so far and a way to ask for the process that holds the lock
// (nothing where the host cannot tell); the wait ends, as one that ran
// out, when it answers false. A host's file layer takes one (setLockWait).
using LockHolder = std::function<std::optional<long>()>;
using LockWait = std::function<bool(double waitedSeconds, const LockHolder& holder)>;

// Takes the locks in order within one wait: each is tried again while it
// is busy, and the next is tried only once it is taken or unavailable.
// While one is busy, `goesOn` (when given) hears the seconds waited so far
// at every try; the wait ends, as one that ran out, when it answers false.
Hold takeInOrder(const std::vector<std::function<Try()>>& locks, std::chrono::duration<double> wait,
                 const std::function<bool(double waitedSeconds)>& goesOn = {});

}  // namespace morval::area_lock
