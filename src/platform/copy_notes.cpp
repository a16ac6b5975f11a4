#include "platform/copy_notes.h"

#include <cctype>
#include <string>

namespace morval {

std::optional<HardLinkRule> hardLinkRuleNamed(std::string_view value) {
  std::string lower(value);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "refuse") return HardLinkRule::refuse;
  if (lower == "warn") return HardLinkRule::warn;
  return std::nullopt;
}

HardLinkRule parseHardLinkRule(std::optional<std::string_view> setting) {
  return setting ? hardLinkRuleNamed(*setting).value_or(HardLinkRule::warn) : HardLinkRule::warn;
}

bool CopyNotes::refusesOtherNames(const std::string& dosPath, std::uint64_t names) {
  if (names <= 1 || rule_ != HardLinkRule::refuse) return false;
  notes_.push_back({CopyNote::Kind::refusedForOtherNames, dosPath, names, ""});
  return true;
}

void CopyNotes::replaced(const std::string& dosPath, std::uint64_t names) {
  if (names > 1) notes_.push_back({CopyNote::Kind::otherNamesKeepOld, dosPath, names, ""});
}

void CopyNotes::refusedForAccessList(const std::string& dosPath) {
  notes_.push_back({CopyNote::Kind::refusedForAccessList, dosPath, 0, ""});
}

void CopyNotes::changedAfterOwnCopy(CopyNote::Kind kind, const std::string& dosPath,
                                    const std::string& earlierSource) {
  notes_.push_back({kind, dosPath, 0, earlierSource});
}

}  // namespace morval
