// The Windows host's scene for the DosFiles contract: a temporary directory
// mapped as drive D: (and Z: taken away), with the process in its WORK
// directory.
#include <gtest/gtest.h>

#include <cwchar>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "platform/host_files-win32.h"
#include "support/files_scene.h"

namespace morval {
namespace {

namespace fs = std::filesystem;

fs::path scratchDirectory() {
  std::mt19937 random(std::random_device{}());
  fs::path root = fs::temp_directory_path() / ("mv" + std::to_string(random() % 100000));
  fs::create_directories(root / "WORK");
  return root;
}

class WindowsScene : public FilesScene {
 public:
  WindowsScene()
      : root_(scratchDirectory()),
        saved_(fs::current_path()),
        files_({L"MORVAL_DRIVE_D=" + root_.wstring(), L"MORVAL_DRIVE_Z="}) {
    fs::current_path(root_ / "WORK");
  }
  ~WindowsScene() override {
    std::error_code ignored;
    fs::current_path(saved_, ignored);
    for (const auto& entry : fs::recursive_directory_iterator(root_, ignored))
      SetFileAttributesW(entry.path().wstring().c_str(), FILE_ATTRIBUTE_NORMAL);
    fs::remove_all(root_, ignored);
  }

  DosFiles& files() override { return files_; }
  AreaListing& listing() override { return files_; }
  void putFile(const std::string& name, const std::string& bytes, bool readOnly) override {
    std::ofstream(root_ / name, std::ios::binary | std::ios::trunc) << bytes;
    if (readOnly) SetFileAttributesW((root_ / name).wstring().c_str(), FILE_ATTRIBUTE_READONLY);
  }
  void makeDirectory(const std::string& name) override { fs::create_directories(root_ / name); }
  void rewriteInPlace(const std::string& name, const std::string& bytes) override {
    std::ofstream(root_ / name, std::ios::binary | std::ios::trunc) << bytes;
  }
  void replaceByRename(const std::string& name, const std::string& bytes) override {
    fs::path fresh = root_ / (name + ".new");
    std::ofstream(fresh, std::ios::binary | std::ios::trunc) << bytes;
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
  std::string contents(const std::string& name) override {
    std::ifstream in(root_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  fs::path root_;
  fs::path saved_;
  HostFiles files_;
};

}  // namespace

std::unique_ptr<FilesScene> makeHostScene() { return std::make_unique<WindowsScene>(); }

}  // namespace morval
