#include "platform/area_listing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace morval {
namespace {

std::vector<std::string> hostNamesOf(const std::vector<AreaFile>& files) {
  std::vector<std::string> names;
  for (const AreaFile& file : files) names.push_back(file.hostName);
  return names;
}

// Names that share long beginnings, differ only past the 16th byte, are
// prefixes of one another or hold bytes above 0x7F, where an order read
// from the first bytes alone goes wrong.
TEST(AreaListingTest, FilesAndNamesSortByTheBytesOfTheirWholeHostNames) {
  std::vector<std::string> names{"b",
                                 "a",
                                 "ab",
                                 "A",
                                 "\xC3\xA9t\xC3\xA9.txt",
                                 "abcdefghijklmnop",
                                 "abcdefghijklmnopq",
                                 "abcdefghijklmnoq",
                                 "abcdefghijklmnopz-long-name",
                                 "abcdefghijklmnopa-long-name",
                                 "abcdefgh",
                                 "abcdefgi",
                                 "\x7F",
                                 "\x80"};
  std::mt19937 random(7);
  for (int i = 0; i < 200; ++i) {
    std::string name(static_cast<std::size_t>(random() % 24) + 1, 'x');
    for (char& c : name) c = "aAb.\x7F\xFF"[random() % 6];
    names.push_back(name + std::to_string(i));
  }
  std::vector<AreaFile> files;
  for (std::size_t i = 0; i < names.size(); ++i) files.push_back({names[i], names[i], i, {}});
  sortByHostName(files);
  std::vector<std::string> sorted = names;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(hostNamesOf(files), sorted);
  // Each file moves whole: its size still says which name it came with.
  for (const AreaFile& file : files) EXPECT_EQ(names[file.size], file.hostName);
  std::vector<std::string> inOrder;
  for (std::size_t i : byteOrderOf(names)) inOrder.push_back(names[i]);
  EXPECT_EQ(inOrder, sorted);
}

}  // namespace
}  // namespace morval
