// The POSIX host's scene for the DosFiles contract: a temporary directory
// mapped as drive D: (and Z: taken away), with the process in its WORK
// directory.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/host_files-posix.h"
#include "support/files_scene.h"

namespace morval {
namespace {

namespace fs = std::filesystem;

class PosixScene : public HostScene {
 public:
  PosixScene() : files_({"MORVAL_DRIVE_D=" + root().string(), "MORVAL_DRIVE_Z="}) {}
  ~PosixScene() override {
    std::error_code ignored;
    for (auto& entry : fs::recursive_directory_iterator(root(), ignored))
      fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }

  DosFiles& hostFiles() override { return files_; }
  AreaListing& listing() override { return files_; }
  void putFile(const std::string& name, const std::string& bytes, bool readOnly) override {
    e2e::writeFileBytes(root() / name, bytes);
    if (readOnly)
      fs::permissions(root() / name,
                      fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                      fs::perm_options::remove);
  }
  void replaceByRename(const std::string& name, const std::string& bytes) override {
    fs::rename(freshBeside(name, bytes), root() / name);
  }
  bool exists(const std::string& name) override {
    return fs::symlink_status(root() / name).type() != fs::file_type::not_found;
  }

 private:
  HostFiles files_;
};

}  // namespace

std::unique_ptr<FilesScene> makeHostScene() { return std::make_unique<PosixScene>(); }

}  // namespace morval
