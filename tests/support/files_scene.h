// A DosFiles implementation with a scene to test it on: drive D: is an empty
// scratch disk whose current directory is D:\WORK, drive Z: is not there,
// and the test puts files there and looks at them by their names on that
// disk ("WORK/LIST.BBS"), past the DOS calls under test.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "platform/area_listing.h"
#include "platform/dos_files.h"
#include "platform/last_error_files.h"
#include "support/morval_process.h"

namespace morval {

class FilesScene {
 public:
  virtual ~FilesScene() = default;

  virtual DosFiles& files() = 0;
  virtual AreaListing& listing() = 0;
  virtual void putFile(const std::string& name, const std::string& bytes,
                       bool readOnly = false) = 0;
  virtual void makeDirectory(const std::string& name) = 0;
  // Another program at work on a file while the DOS calls run: writing new
  // bytes into it (as cp over it does, or >> with the old bytes first), or
  // writing a new file and renaming it into its place.
  virtual void rewriteInPlace(const std::string& name, const std::string& bytes) = 0;
  virtual void replaceByRename(const std::string& name, const std::string& bytes) = 0;
  // Another program exchanging two directories, each with its files.
  virtual void swapDirectories(const std::string& first, const std::string& second) = 0;
  // Whether a disk entry of that name is there, and a file's bytes.
  virtual bool exists(const std::string& name) = 0;
  virtual std::string contents(const std::string& name) = 0;
};

// The host's own file system as a scene: a scratch tree (its name is
// short, so that its short form is itself) whose WORK directory is the
// process's current one while the scene lasts. What differs between the
// hosts (read-only files, the rename, how a name is looked for) is each
// host's own.
class HostScene : public FilesScene {
 public:
  HostScene() : saved_(std::filesystem::current_path()) {
    std::filesystem::create_directory(root() / "WORK");
    std::filesystem::current_path(root() / "WORK");
  }
  ~HostScene() override {
    std::error_code ignored;
    std::filesystem::current_path(saved_, ignored);
  }

  // The host's files with the last error kept over them, as a run has them.
  DosFiles& files() override {
    if (!lastError_) lastError_.emplace(hostFiles());
    return *lastError_;
  }
  void makeDirectory(const std::string& name) override {
    std::filesystem::create_directories(root() / name);
  }
  void rewriteInPlace(const std::string& name, const std::string& bytes) override {
    e2e::writeFileBytes(root() / name, bytes);
  }
  std::string contents(const std::string& name) override { return e2e::fileBytes(root() / name); }
  void swapDirectories(const std::string& first, const std::string& second) override {
    std::filesystem::path aside = root() / (first + ".swap");
    std::filesystem::rename(root() / first, aside);
    std::filesystem::rename(root() / second, root() / first);
    std::filesystem::rename(aside, root() / second);
  }

 protected:
  // The host's own file layer.
  virtual DosFiles& hostFiles() = 0;
  const std::filesystem::path& root() const { return tree_.root(); }
  // A new file beside the one of that name, to be renamed over it.
  std::filesystem::path freshBeside(const std::string& name, const std::string& bytes) const {
    std::filesystem::path fresh = root() / (name + ".new");
    e2e::writeFileBytes(fresh, bytes);
    return fresh;
  }

 private:
  e2e::ScratchTree tree_;
  std::filesystem::path saved_;
  std::optional<LastErrorFiles> lastError_;
};

// The in-memory machine, and the host's own file system on a temporary
// directory (one per host, in its -posix or -win32 file).
std::unique_ptr<FilesScene> makeFakeScene();
std::unique_ptr<FilesScene> makeHostScene();

}  // namespace morval
