#include "platform/area_listing.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace morval {

namespace {

// A name's first 16 bytes as two numbers that order as the bytes do (a
// shorter name padded with zeros, which no host name holds), beside the
// index of its file.
struct SortKey {
  std::uint64_t high = 0;
  std::uint64_t low = 0;
  std::size_t index = 0;
};

std::uint64_t bigEndianAt(const std::string& name, std::size_t from) {
  std::uint64_t value = 0;
  for (std::size_t i = from; i < from + 8; ++i)
    value = (value << 8) | (i < name.size() ? static_cast<unsigned char>(name[i]) : 0u);
  return value;
}

SortKey sortKeyOf(const std::string& name, std::size_t index) {
  return {bigEndianAt(name, 0), bigEndianAt(name, 8), index};
}

// The keys in the names' byte order.
template <class NameAt>
std::vector<SortKey> keysInByteOrder(std::size_t count, NameAt nameAt) {
  std::vector<SortKey> keys;
  keys.reserve(count);
  for (std::size_t i = 0; i < count; ++i) keys.push_back(sortKeyOf(nameAt(i), i));
  std::sort(keys.begin(), keys.end(), [&](const SortKey& a, const SortKey& b) {
    if (a.high != b.high) return a.high < b.high;
    if (a.low != b.low) return a.low < b.low;
    return nameAt(a.index) < nameAt(b.index);
  });
  return keys;
}

}  // namespace

std::vector<std::size_t> byteOrderOf(const std::vector<std::string>& names) {
  std::vector<SortKey> keys =
      keysInByteOrder(names.size(), [&](std::size_t i) -> const std::string& { return names[i]; });
  std::vector<std::size_t> order;
  order.reserve(keys.size());
  for (const SortKey& key : keys) order.push_back(key.index);
  return order;
}

void sortByHostName(std::vector<AreaFile>& files) {
  std::vector<SortKey> keys = keysInByteOrder(
      files.size(), [&](std::size_t i) -> const std::string& { return files[i].hostName; });
  // Place i takes the file at keys[i].index.
  for (std::size_t start = 0; start < files.size(); ++start) {
    if (keys[start].index == start) continue;
    AreaFile held = std::move(files[start]);
    std::size_t at = start;
    while (keys[at].index != start) {
      std::size_t from = keys[at].index;
      files[at] = std::move(files[from]);
      keys[at].index = at;
      at = from;
    }
    files[at] = std::move(held);
    keys[at].index = at;
  }
}

}  // namespace morval
