// A DosFiles implementation with a scene to test it on: drive D: is an empty
// scratch disk whose current directory is D:\WORK, drive Z: is not there,
// and the test puts files there and looks at them by their names on that
// disk ("WORK/LIST.BBS"), past the DOS calls under test.
#pragma once

#include <memory>
#include <string>

#include "platform/area_listing.h"
#include "platform/dos_files.h"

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
  // Whether a disk entry of that name is there, and a file's bytes.
  virtual bool exists(const std::string& name) = 0;
  virtual std::string contents(const std::string& name) = 0;
};

// The in-memory machine, and the host's own file system on a temporary
// directory (one per host, in its -posix or -win32 file).
std::unique_ptr<FilesScene> makeFakeScene();
std::unique_ptr<FilesScene> makeHostScene();

}  // namespace morval
