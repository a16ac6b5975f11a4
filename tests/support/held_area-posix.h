// The lock on an area's directory held by the test as another run holds
// it (flock), so that a run in the area waits for it.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>

namespace morval::e2e {

class HeldArea {
 public:
  explicit HeldArea(const std::filesystem::path& area)
      : fd_(::open(area.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    held_ = fd_ >= 0 && ::flock(fd_, LOCK_EX) == 0;
  }
  ~HeldArea() { release(); }
  HeldArea(const HeldArea&) = delete;
  HeldArea& operator=(const HeldArea&) = delete;
  bool held() const { return held_; }
  void release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
  bool held_ = false;
};

}  // namespace morval::e2e
