// What a host found out when it copied over a file, beyond what DOS has a
// code for: a file with other names (hard links), which keep the old bytes
// when the copy takes this name's place, and a refusal for a reason of the
// host's own. The host keeps the notes; the operator is told of them once
// the run is over. The same on every host.
//
// MORVAL_HARD_LINKS=refuse keeps a file that has other names as it is: the
// copy over it is refused (access denied). Without it (or with "warn") the
// copy goes ahead under the one name and the split is noted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morval {

struct CopyNote {
  enum class Kind {
    otherNamesKeepOld,     // replaced under this name; the other names keep the old bytes
    refusedForOtherNames,  // MORVAL_HARD_LINKS=refuse: nothing written over it
    refusedForAccessList,  // its ACL could not be given to the copy: nothing written over it
    // Refused because another program changed the file after an earlier
    // copy of the run (from earlierSource) had taken its place:
    changedAfterOwnCopy,  // at the name: it holds that copy with the other program's change
    otherFileInPlace,     // another file was put in its place, and stays
    putBack,              // through a handle on the file replaced: those bytes are put back
    notPutBack,           // the same, but they could not be put back: the name holds the copy
    changedBothWays,      // both: the name holds the copy with the change made at the name
    // A failed run, before it let the area go, found such a write into a
    // file its copy had replaced, which no later copy looked at:
    putBackAfterFailure,     // those bytes are put back
    notPutBackAfterFailure,  // they could not be: the name holds the run's copy
  };
  Kind kind = Kind::otherNamesKeepOld;
  std::string dosPath;        // the destination, as the copy named it
  std::uint64_t names = 0;    // the file's link count when the copy began
  std::string earlierSource;  // the source of the run's earlier copy, where one is told of
};

enum class HardLinkRule { warn, refuse };

// MORVAL_HARD_LINKS's value: "refuse" or "warn", in any letter case.
std::optional<HardLinkRule> hardLinkRuleNamed(std::string_view value);
// The rule of a setting: warn when it is unset or one this program does
// not take (which is warned of with the other settings).
HardLinkRule parseHardLinkRule(std::optional<std::string_view> setting);

class CopyNotes {
 public:
  explicit CopyNotes(HardLinkRule rule) : rule_(rule) {}

  // Before a copy over a file of that many names: whether the rule refuses
  // it (the refusal is noted).
  bool refusesOtherNames(const std::string& dosPath, std::uint64_t names);
  // After a copy over it succeeded.
  void replaced(const std::string& dosPath, std::uint64_t names);
  void refusedForAccessList(const std::string& dosPath);
  // A change by another program after the run's own earlier copy (one of
  // the kinds above).
  void changedAfterOwnCopy(CopyNote::Kind kind, const std::string& dosPath,
                           const std::string& earlierSource);

  const std::vector<CopyNote>& notes() const { return notes_; }

 private:
  HardLinkRule rule_;
  std::vector<CopyNote> notes_;
};

}  // namespace morval
