// The scratch directory the POSIX file layer's tests run in, mapped as
// drive D:, and what they do on it: read and write whole files as the
// file layer does, and run checks in a child process (as nobody, where
// the test runs as root).
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <thread>

#include "platform/host_files-posix.h"

namespace morval::host_files_testing {

namespace fs = std::filesystem;

inline constexpr std::uint16_t kNobody = 65534;

// A scratch directory on the real disk, mapped as drive D:.
class HostFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/mvXXXXXX";  // short, so that its short form is itself
    ASSERT_NE(::mkdtemp(name), nullptr);
    root_ = name;
    ::chmod(root_.c_str(), 0755);  // an unprivileged child must get in
    char cwd[PATH_MAX];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    savedCwd_ = cwd;
  }
  void TearDown() override {
    ASSERT_EQ(::chdir(savedCwd_.c_str()), 0);
    std::error_code ignored;
    fs::permissions(root_, fs::perms::all, ignored);
    for (auto& entry : fs::recursive_directory_iterator(root_, ignored))
      if (entry.is_directory() && !entry.is_symlink())
        fs::permissions(entry.path(), fs::perms::all, ignored);
    fs::remove_all(root_);
  }

  std::string at(const std::string& name) const { return root_ + "/" + name; }
  std::vector<std::string> driveD() const { return {"MORVAL_DRIVE_D=" + root_}; }

  void put(const std::string& name, const std::string& bytes) {
    std::ofstream(at(name), std::ios::binary | std::ios::trunc) << bytes;
  }
  std::string contents(const std::string& name) const {
    std::ifstream in(at(name), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
  bool exists(const std::string& name) const {
    return fs::symlink_status(at(name)).type() != fs::file_type::not_found;
  }
  // A run that finds the area "area" held: its open waits out the 0.2 s
  // it was given, and nothing of the area is opened or made.
  void expectAreaRefusedAfterTheWait(HostFiles& files) {
    auto start = std::chrono::steady_clock::now();
    DosStatus refused = files.open("D:\\AREA\\ZKFILES.BBS", 0).status;
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
    EXPECT_EQ(refused.error, dos::kAccessDenied);
    EXPECT_EQ(refused.extendedError(), dos::kLockViolation);
    EXPECT_EQ(files.create("D:\\AREA\\BUILD.ZK", 0).status.error, dos::kAccessDenied);
    EXPECT_FALSE(exists("area/BUILD.ZK"));
  }
  std::vector<std::string> entries(const std::string& directory = "") const {
    std::vector<std::string> names;
    for (auto& entry : fs::directory_iterator(at(directory)))
      names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  unsigned modeOf(const std::string& name) const {
    struct stat info;
    return ::stat(at(name).c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
  }

  std::string root_;
  std::string savedCwd_;
};

// What the file layer does: blocks of 512 bytes until a short read.
inline std::string readThrough(HostFiles& files, std::uint16_t handle) {
  std::string bytes;
  std::uint8_t block[512];
  for (;;) {
    auto got = files.read(handle, block, sizeof block);
    EXPECT_TRUE(got.ok());
    if (!got.ok() || got.value == 0) return bytes;
    bytes.append(reinterpret_cast<const char*>(block), got.value);
  }
}

inline void writeThrough(HostFiles& files, std::uint16_t handle, const std::string& bytes) {
  for (std::size_t at = 0; at < bytes.size(); at += 512) {
    auto count = static_cast<std::uint16_t>(std::min<std::size_t>(512, bytes.size() - at));
    auto stored =
        files.write(handle, reinterpret_cast<const std::uint8_t*>(bytes.data() + at), count);
    ASSERT_TRUE(stored.ok());
    ASSERT_EQ(stored.value, count);
  }
}

inline std::string readFile(HostFiles& files, const std::string& path) {
  auto handle = files.open(path, 0);
  EXPECT_TRUE(handle.ok()) << path << " error " << handle.status.error;
  if (!handle.ok()) return "";
  std::string bytes = readThrough(files, handle.value);
  EXPECT_TRUE(files.close(handle.value).ok());
  return bytes;
}

inline void writeFile(HostFiles& files, const std::string& path, const std::string& bytes) {
  auto handle = files.create(path, 0);
  ASSERT_TRUE(handle.ok()) << path << " error " << handle.status.error;
  writeThrough(files, handle.value, bytes);
  ASSERT_TRUE(files.close(handle.value).ok());
}

inline std::string pattern(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * seed + i / 4099) % 251);
  return bytes;
}

// Runs checks in a child process and gives back the numbers they return.
// As root the child first becomes nobody, since root passes every
// permission check; the returned flag is false when that fails.
inline bool inChild(const std::function<std::vector<int>()>& checks, std::vector<int>& results,
                    bool unprivileged = false) {
  int channel[2];
  if (::pipe(channel) != 0) return false;
  pid_t child = ::fork();
  if (child == 0) {
    ::close(channel[0]);
    if (unprivileged && ::geteuid() == 0 && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
      ::_exit(2);
    std::vector<int> found = checks();
    ssize_t written = ::write(channel[1], found.data(), found.size() * sizeof(int));
    ::_exit(written == static_cast<ssize_t>(found.size() * sizeof(int)) ? 0 : 1);
  }
  ::close(channel[1]);
  int value;
  results.clear();
  while (::read(channel[0], &value, sizeof value) == sizeof value) results.push_back(value);
  ::close(channel[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

inline int errorOf(const DosStatus& status) {
  if (status.critical) return 0x100 + status.critical->code;
  return status.error;
}

}  // namespace morval::host_files_testing
