// The Windows host's scene for the DosFiles contract: a temporary directory
// mapped as drive D: (and Z: taken away), with the process in its WORK
// directory.
#include <gtest/gtest.h>

#include <cwchar>
#include <filesystem>

#include "platform/host_files-win32.h"
#include "support/files_scene.h"
#include "support/run_morval.h"

namespace morval {
namespace {

namespace fs = std::filesystem;

class WindowsScene : public FilesScene {
 public:
  WindowsScene()
      : root_(tree_.root()),
        saved_(fs::current_path()),
        files_({L"MORVAL_DRIVE_D=" + root_.wstring(), L"MORVAL_DRIVE_Z="}) {
    fs::create_directory(root_ / "WORK");
    fs::current_path(root_ / "WORK");
  }
  ~WindowsScene() override {
    std::error_code ignored;
    fs::current_path(saved_, ignored);
    for (const auto& entry : fs::recursive_directory_iterator(root_, ignored))
      SetFileAttributesW(entry.path().wstring().c_str(), FILE_ATTRIBUTE_NORMAL);
  }

  DosFiles& files() override { return files_; }
  AreaListing& listing() override { return files_; }
  void putFile(const std::string& name, const std::string& bytes, bool readOnly) override {
    e2e::writeFileBytes(root_ / name, bytes);
    if (readOnly) SetFileAttributesW((root_ / name).wstring().c_str(), FILE_ATTRIBUTE_READONLY);
  }
  void makeDirectory(const std::string& name) override { fs::create_directories(root_ / name); }
  void rewriteInPlace(const std::string& name, const std::string& bytes) override {
    e2e::writeFileBytes(root_ / name, bytes);
  }
  void replaceByRename(const std::string& name, const std::string& bytes) override {
    fs::path fresh = root_ / (name + ".new");
    e2e::writeFileBytes(fresh, bytes);
    MoveFileExW(fresh.wstring().c_str(), (root_ / name).wstring().c_str(),
                MOVEFILE_REPLACE_EXISTING);
  }
  // Looked for in the listing: a path that ends in a device name reaches
  // the device, not the directory entry.
  bool exists(const std::string& name) override {
    fs::path path = root_ / name;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(path.parent_path(), ignored))
      if (_wcsicmp(entry.path().filename().c_str(), path.filename().c_str()) == 0) return true;
    return false;
  }
  std::string contents(const std::string& name) override { return e2e::fileBytes(root_ / name); }

 private:
  e2e::ScratchTree tree_;  // its name is short, so that its short form is itself
  fs::path root_;
  fs::path saved_;
  HostFiles files_;
};

}  // namespace

std::unique_ptr<FilesScene> makeHostScene() { return std::make_unique<WindowsScene>(); }

}  // namespace morval
