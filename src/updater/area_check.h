// The list's entries against the files of its area, matched as a DOS board
// finds them: letters in any case, a long host name by its short form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/area_listing.h"
#include "updater/list_check.h"

namespace morval {

enum class FindingKind {
  listedNotOnDisk,
  onDiskNotListed,
  sizeDiffers,
  emptyFile,
  notDosName,
  oneDosNameForTwo,
  listedTwice,
  staleHeader,
  infoLineOverEntry,
  wouldRefuse,  // a run would end on the help screen; the host tells why
};
inline constexpr FindingKind kFindingKinds[] = {
    FindingKind::listedNotOnDisk, FindingKind::onDiskNotListed, FindingKind::sizeDiffers,
    FindingKind::emptyFile,       FindingKind::notDosName,      FindingKind::oneDosNameForTwo,
    FindingKind::listedTwice,     FindingKind::staleHeader,     FindingKind::infoLineOverEntry,
    FindingKind::wouldRefuse};

// Names here are UTF-8: an entry's as its code page 437 bytes read, a host
// file's as the host names it.
struct Finding {
  FindingKind kind = FindingKind::listedNotOnDisk;
  std::string name;
  std::optional<long long> line;  // the list's line, where there is one
  std::optional<double> listedSize;
  std::optional<std::uint64_t> diskSize;
  // The other side of a pair: the other host name of one DOS name, the
  // short form DOS sees a long name by, the line an entry was listed on
  // first.
  std::optional<std::string> other;
  std::optional<long long> otherLine;
  // One DOS name for two: the name, and the host file a DOS board opens by it.
  std::optional<std::string> dosName = std::nullopt;
  std::optional<std::string> opens = std::nullopt;
  // Why a run would refuse: its cause line.
  std::optional<std::string> cause = std::nullopt;
};

// The files the check never asks to be listed: the list, MORVAL.CFG, the
// work files, the lock file and morval's scratch files, and the names the
// sysop adds (DOS names, any letter case).
bool leftOutOfListing(const AreaFile& file, const std::vector<std::string>& alsoLeftOut);

// Every finding, kind by kind; within a kind in the list's order, then the
// host's.
std::vector<Finding> compareListWithArea(const ListReading& list, const std::vector<AreaFile>& area,
                                         const std::vector<std::string>& alsoLeftOut);

// Whether nothing but the clean-up's tidying was found.
bool listInStep(const std::vector<Finding>& findings);

}  // namespace morval
