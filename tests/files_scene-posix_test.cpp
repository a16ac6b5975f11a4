// The POSIX host's scene for the DosFiles contract: a temporary directory
// mapped as drive D: (and Z: taken away), with the process in its WORK
// directory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <filesystem>

#include "platform/host_files-posix.h"
#include "support/files_scene.h"
#include "support/run_morval.h"

namespace morval {
namespace {

namespace fs = std::filesystem;

class PosixScene : public FilesScene {
 public:
  PosixScene()
      : root_(tree_.root()), files_({"MORVAL_DRIVE_D=" + root_.string(), "MORVAL_DRIVE_Z="}) {
    fs::create_directory(root_ / "WORK");
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) != nullptr) saved_ = cwd;
    fs::current_path(root_ / "WORK");
  }
  ~PosixScene() override {
    std::error_code ignored;
    fs::current_path(saved_, ignored);
    for (auto& entry : fs::recursive_directory_iterator(root_, ignored))
      fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }

  DosFiles& files() override { return files_; }
  AreaListing& listing() override { return files_; }
  void putFile(const std::string& name, const std::string& bytes, bool readOnly) override {
    e2e::writeFileBytes(root_ / name, bytes);
    if (readOnly)
      fs::permissions(root_ / name,
                      fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                      fs::perm_options::remove);
  }
  void makeDirectory(const std::string& name) override { fs::create_directories(root_ / name); }
  void rewriteInPlace(const std::string& name, const std::string& bytes) override {
    e2e::writeFileBytes(root_ / name, bytes);
  }
  void replaceByRename(const std::string& name, const std::string& bytes) override {
    fs::path fresh = root_ / (name + ".new");
    e2e::writeFileBytes(fresh, bytes);
    fs::rename(fresh, root_ / name);
  }
  bool exists(const std::string& name) override {
    return fs::symlink_status(root_ / name).type() != fs::file_type::not_found;
  }
  std::string contents(const std::string& name) override { return e2e::fileBytes(root_ / name); }

 private:
  e2e::ScratchTree tree_;  // its name is short, so that its short form is itself
  fs::path root_;
  fs::path saved_;
  HostFiles files_;
};

}  // namespace

std::unique_ptr<FilesScene> makeHostScene() { return std::make_unique<PosixScene>(); }

}  // namespace morval
