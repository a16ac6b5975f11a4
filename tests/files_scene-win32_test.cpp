// The Windows host's scene for the DosFiles contract: a temporary directory
// mapped as drive D: (and Z: taken away), with the process in its WORK
// directory.
#include <gtest/gtest.h>

#include <cwchar>
#include <filesystem>

#include "platform/host_files-win32.h"
#include "support/files_scene.h"

namespace morval {
namespace {

namespace fs = std::filesystem;

class WindowsScene : public HostScene {
 public:
  WindowsScene() : files_({L"MORVAL_DRIVE_D=" + root().wstring(), L"MORVAL_DRIVE_Z="}) {}
  ~WindowsScene() override {
    std::error_code ignored;
    for (const auto& entry : fs::recursive_directory_iterator(root(), ignored))
      SetFileAttributesW(entry.path().wstring().c_str(), FILE_ATTRIBUTE_NORMAL);
  }

  DosFiles& hostFiles() override { return files_; }
  AreaListing& listing() override { return files_; }
  void putFile(const std::string& name, const std::string& bytes, bool readOnly) override {
    e2e::writeFileBytes(root() / name, bytes);
    if (readOnly) SetFileAttributesW((root() / name).wstring().c_str(), FILE_ATTRIBUTE_READONLY);
  }
  void replaceByRename(const std::string& name, const std::string& bytes) override {
    MoveFileExW(freshBeside(name, bytes).wstring().c_str(), (root() / name).wstring().c_str(),
                MOVEFILE_REPLACE_EXISTING);
  }
  // Looked for in the listing: a path that ends in a device name reaches
  // the device, not the directory entry.
  bool exists(const std::string& name) override {
    fs::path path = root() / name;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(path.parent_path(), ignored))
      if (_wcsicmp(entry.path().filename().c_str(), path.filename().c_str()) == 0) return true;
    return false;
  }

 private:
  HostFiles files_;
};

}  // namespace

std::unique_ptr<FilesScene> makeHostScene() { return std::make_unique<WindowsScene>(); }

}  // namespace morval
