/*
 * Checks the lock rules without a real file or lock. Scripted locks stand in for the host's, so
 * each case fixes what every try answers and then compares the outcome and the number of tries.
 * The wording of holders and refusals is checked from plain values.
 */
#include "platform/area_lock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace morval::area_lock {
namespace {

// A lock that answers with its script, one answer a try, the last one
// again once the script is spent; it counts its tries.
struct ScriptedLock {
  std::vector<Try> answers;
  int tries = 0;
  Try operator()() {
    // The index stops at the last answer: {busy, taken} gives busy, taken, taken and so on. A
    // script needs at least one answer, since size() - 1 wraps round on an empty one.
    Try answer =
        answers[std::min<std::size_t>(static_cast<std::size_t>(tries), answers.size() - 1)];
    ++tries;
    return answer;
  }
};

struct Outcome {
  Hold hold;
  int firstTries;
  int secondTries;
};

Outcome takeBoth(ScriptedLock first, ScriptedLock second, double waitSeconds) {
  // The lambdas capture by reference because std::function copies its callable; a ScriptedLock
  // passed directly would count its tries in a copy and leave these at zero.
  Hold hold = takeInOrder({[&] { return first(); }, [&] { return second(); }},
                          std::chrono::duration<double>(waitSeconds));
  return {hold, first.tries, second.tries};
}

// The second lock is tried only once the first is the run's or cannot be
// had at all, so two runs never each hold one and wait for the other.
TEST(AreaLock, TakesTheLocksInOrderWithinOneWait) {
  using T = Try;
  // A wait of 0 allows a single pass, so a busy lock times out after one try. The rows with 10
  // seconds end as soon as their script does, after two sleeps of 20 ms at most.
  struct Case {
    const char* name;
    std::vector<Try> first, second;
    double wait;
    Hold hold;
    int firstTries, secondTries;
  } cases[] = {
      {"both free", {T::taken}, {T::taken}, 0, Hold::held, 1, 1},
      {"the first busy a while", {T::busy, T::busy, T::taken}, {T::taken}, 10, Hold::held, 3, 1},
      {"the second busy a while", {T::taken}, {T::busy, T::taken}, 10, Hold::held, 1, 2},
      {"the first busy for the whole wait", {T::busy}, {T::taken}, 0, Hold::timedOut, 1, 0},
      {"the second busy for the whole wait", {T::taken}, {T::busy}, 0, Hold::timedOut, 1, 1},
      {"no directory lock on this file system", {T::unavailable}, {T::taken}, 0, Hold::held, 1, 1},
      {"no lock file can be made", {T::taken}, {T::unavailable}, 0, Hold::held, 1, 1},
      {"neither can be had", {T::unavailable}, {T::unavailable}, 0, Hold::unlocked, 1, 1},
      {"a link for a lock file", {T::taken}, {T::refused}, 10, Hold::refused, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome got = takeBoth({c.first}, {c.second}, c.wait);
    EXPECT_EQ(got.hold, c.hold);
    EXPECT_EQ(got.firstTries, c.firstTries);
    EXPECT_EQ(got.secondTries, c.secondTries);
  }
}

TEST(AreaLock, TheHolderIsNamedAsTheHostKnowsIt) {
  // The rsync row has ownLockBusy set and still names rsync, so a known program must win over the
  // busy flag.
  const struct {
    Holder holder;
    std::optional<std::string> text;
  } cases[] = {
      {{4242, "morval", false}, "another run of morval (pid 4242)"},
      {{4242, "morval.exe", false}, "another run of morval (pid 4242)"},
      {{std::nullopt, "", true}, "another run of morval"},
      {{77, "rsync", true}, "another program, rsync (pid 77)"},
      {{77, "", false}, "another program (pid 77)"},
      {{std::nullopt, "", false}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(holderText(c.holder), c.text) << c.holder.program;
}

TEST(AreaLock, OnlyNothingOrAPlainFileIsLockedAndEachRefusalSaysWhatIsThere) {
  EXPECT_TRUE(mayLock(Found::nothing));
  EXPECT_TRUE(mayLock(Found::plainFile));
  for (auto [found, says] :
       {std::pair{Found::symbolicLink, "symbolic link"}, std::pair{Found::hardLink, "hard link"},
        std::pair{Found::notAFile, "not a plain file"},
        std::pair{Found::notOpenable, "(owned by bob, mode 0600) may not be opened"}}) {
    EXPECT_FALSE(mayLock(found));
    // The owner text goes in for each kind, but only notOpenable puts it in its reason.
    std::string reason = refusalReason(found, "owned by bob, mode 0600");
    EXPECT_NE(reason.find("MORVAL.LCK"), std::string::npos) << reason;
    EXPECT_NE(reason.find(says), std::string::npos) << reason;
    // Each refusal must also tell the operator the way out.
    EXPECT_NE(reason.find("remove it"), std::string::npos) << reason;
  }
}

}  // namespace
}  // namespace morval::area_lock
