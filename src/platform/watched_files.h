// DOS file calls passed on to other DosFiles, with the last call that can
// fail kept: what it was, the DOS path it was about (a handle's path is the
// one it was opened with) and how it ended. When a run fails, this tells
// which file the failure was about.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "platform/forwarding_dos_files.h"

namespace morval {

struct FileCall {
  enum class Kind { none, currentDirectory, open, create, read, write, close, remove, copy };
  Kind kind = Kind::none;
  std::string path;         // DOS path; for a copy the destination
  std::string sourcePath;   // a copy's source
  bool forWriting = false;  // an open for writing, a create, a write or a close of such a file
  DosStatus status;
  std::uint16_t extendedError = 0;  // of a failed call
};

class WatchedFiles : public ForwardingDosFiles {
 public:
  explicit WatchedFiles(DosFiles& inner) : ForwardingDosFiles(inner) {}

  const FileCall& lastCall() const { return last_; }
  // The DOS path of the file read last.
  const std::string& lastReadPath() const { return lastReadPath_; }
  // The disk files the run created or opened for writing and did not
  // delete, by their DOS paths: what a failed run leaves behind.
  const std::set<std::string>& writtenFiles() const { return written_; }
  // The run's own copies that replaced a file, by destination: the source.
  const std::map<std::string, std::string>& copiedOver() const { return copiedOver_; }

  // The calls that name their file: the path is the one named.
  DosResult<std::string> currentDirectory(int drive) override;
  DosResult<std::uint16_t> open(const std::string& path, std::uint8_t access) override;
  DosResult<std::uint16_t> create(const std::string& path, std::uint8_t attributes) override;
  DosStatus deleteFile(const std::string& path) override;
  DosStatus replaceWithCopy(const std::string& source, const std::string& destination) override;
  // The calls on a handle: the path is the one it was opened with. What a
  // handle's device word is, and function 59h, tell of no file.
  DosResult<std::uint16_t> read(std::uint16_t handle, std::uint8_t* buffer,
                                std::uint16_t count) override;
  DosResult<std::uint16_t> write(std::uint16_t handle, const std::uint8_t* data,
                                 std::uint16_t count) override;
  DosStatus close(std::uint16_t handle) override;

 private:
  struct Opened {
    std::string path;
    bool forWriting = false;
  };
  DosStatus noteCall(FileCall::Kind kind, const Opened& file, DosStatus status,
                     const std::string& sourcePath = {});
  void noteWritten(const std::string& path, std::uint16_t handle);

  std::map<std::uint16_t, Opened> handles_;
  FileCall last_;
  std::string lastReadPath_;
  std::set<std::string> written_;
  std::map<std::string, std::string> copiedOver_;
};

}  // namespace morval
