// DOS file calls over other DosFiles with every change held in memory: a
// file is read from below until the run writes it, creates it or deletes
// it; from then on it lives here, and nothing below ever changes. A trial
// run (--dry-run) goes over the real files this way, the built-in command
// interpreter's copies and deletes with it.
//
// Paths are the full DOS paths the file layer prepares ("C:\BBS\FILE.EXT"),
// which name a file one way only. Devices and reads of files the run never
// changed go to the files below, handles and all; the handles of the files
// held here are numbered from 4000h up.
//
// What can be seen without writing fails here as it would below: a copy
// over a file with bytes after its end mark, and, where the files below
// can tell it (the write check), a file or directory the run may not
// write, or a read-only file system. A full disk cannot be seen: a create
// and a write here always succeed. With a write check, a file is never
// opened below for writing, only a device is; without one, an open for
// writing is tried below and closed again.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/forwarding_dos_files.h"

namespace morval {

// How a write would change a file below: in place, through the file
// opened for writing (one this user may not write is made anew, which its
// directory must allow); by a new name or a name taken away (a create or
// a delete), which its directory must allow; or by a copy put over the
// file, which the file must allow as well.
enum class WriteBy { inPlace, newName, copyOver };

class CopyOnWriteFiles : public ForwardingDosFiles {
 public:
  // Whether a file may be written below (a DOS path), without writing
  // anything: the status the write would get.
  using WriteCheck = std::function<DosStatus(const std::string& path, WriteBy how)>;

  explicit CopyOnWriteFiles(DosFiles& below, WriteCheck mayWrite = {})
      : ForwardingDosFiles(below), mayWrite_(std::move(mayWrite)) {}

  struct Replacement {
    std::string source;
    std::string destination;
    std::string bytes;  // what the destination would hold afterwards
  };
  // Every replaceWithCopy, in order.
  const std::vector<Replacement>& replacements() const { return replacements_; }
  // The files the run changed, with what each would hold (nothing: deleted).
  std::map<std::string, std::optional<std::string>> changes() const;
  // Lets every change go, for a caller that has read what it needs of them
  // and holds no file open here: from then on the files below answer.
  void forgetChanges();
  // What a file below holds (the bytes before the run), or nothing.
  std::optional<std::string> bytesBelow(const std::string& path);

  // The calls that change a file by its name take it in here.
  DosResult<std::uint16_t> open(const std::string& path, std::uint8_t access) override;
  DosResult<std::uint16_t> create(const std::string& path, std::uint8_t attributes) override;
  DosStatus deleteFile(const std::string& path) override;
  // A copy over a file that another program changed since the run read it
  // below is refused as the files below would refuse it: nothing below
  // changes in a trial, so its notes tell of the whole run.
  DosStatus replaceWithCopy(const std::string& source, const std::string& destination) override;
  // Function 59h tells of the last call here, or else of the files below.
  std::uint16_t extendedError() override;
  // The calls on a handle serve a file held here, and pass any other on.
  DosResult<std::uint16_t> read(std::uint16_t handle, std::uint8_t* buffer,
                                std::uint16_t count) override;
  DosResult<std::uint16_t> write(std::uint16_t handle, const std::uint8_t* data,
                                 std::uint16_t count) override;
  DosStatus close(std::uint16_t handle) override;
  DosResult<std::uint16_t> deviceInfo(std::uint16_t handle) override;
  DosStatus setDeviceInfo(std::uint16_t handle, std::uint16_t info) override;

 private:
  struct Held {
    std::string path;
    std::size_t position = 0;
    bool readable = false;
    bool writable = false;
  };
  static constexpr std::uint16_t kFirstHandle = 0x4000;

  Held* held(std::uint16_t handle);
  std::optional<std::string> readToEnd(std::uint16_t handleBelow);
  // Whether a file below holds bytes after its end mark.
  bool bytesFollowEndMarkBelow(const std::string& path);
  // The bytes a path holds now, here or below; the DOS status when neither has it.
  DosResult<std::string> currentBytes(const std::string& path);
  DosResult<std::uint16_t> hold(const std::string& path, bool readable, bool writable);
  template <class T>
  DosResult<T> failed(std::uint16_t code) {
    lastError_ = code;
    return {{}, DosStatus::fail(code)};
  }

  DosStatus checkWrite(const std::string& path, WriteBy how);

  WriteCheck mayWrite_;
  std::map<std::string, std::optional<std::string>> files_;  // nothing: deleted
  std::map<std::uint16_t, Held> handles_;
  std::uint16_t nextHandle_ = kFirstHandle;
  std::vector<Replacement> replacements_;
  std::uint16_t lastError_ = 0;
};

}  // namespace morval
