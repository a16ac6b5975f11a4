#include "platform/name_looks-posix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace morval {
namespace {

namespace fs = std::filesystem;

// Enough names for the looks to be shared among threads, drawn from a few
// entries of every kind, so that a look put in another name's place or
// left out by a share shows.
TEST(NameLooksTest, EachNameGetsItsOwnLookWhereThreadsShareTheNames) {
  char made[] = "/tmp/mvlooksXXXXXX";
  ASSERT_NE(::mkdtemp(made), nullptr);
  fs::path root = made;
  std::ofstream(root / "three") << "abc";
  std::ofstream(root / "none");
  fs::create_directory(root / "dir");
  fs::create_symlink("three", root / "link");
  const std::vector<std::string> kinds{"three", "none", "dir", "link", "gone"};
  std::vector<std::string> names;
  for (std::size_t i = 0; i < 20'003; ++i) names.push_back(kinds[(i * 7 + i / 5) % kinds.size()]);

  int directory = ::open(made, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(directory, 0);
  std::vector<NameLook> looks = looksBeneath(directory, names);
  ::close(directory);
  fs::remove_all(root);

  ASSERT_EQ(looks.size(), names.size());
  // The link is looked at itself.
  const std::map<std::string, mode_t> kType{
      {"three", S_IFREG}, {"none", S_IFREG}, {"dir", S_IFDIR}, {"link", S_IFLNK}, {"gone", 0}};
  for (std::size_t i = 0; i < names.size(); ++i) {
    const NameLook& look = looks[i];
    SCOPED_TRACE(std::to_string(i) + " " + names[i]);
    ASSERT_EQ(look.found, names[i] != "gone");
    ASSERT_EQ(look.mode & S_IFMT, kType.at(names[i]));
    if (S_ISREG(look.mode)) {
      ASSERT_EQ(look.size, names[i] == "three" ? 3u : 0u);
    }
  }
}

}  // namespace
}  // namespace morval
