// The pieces every host assembles a run from: the files it works on
// (layered for a trial and watched for the cause line), the machine on the
// host's session and keys the wait for the area may end, the witness of the call the error trap
// took its error in, and where a DOS path leads, for naming it on the host.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/bios_keyboard.h"
#include "platform/copy_on_write_files.h"
#include "platform/dos_files.h"
#include "platform/last_error_files.h"
#include "platform/platform.h"
#include "platform/screen_renderer.h"
#include "platform/watched_files.h"

namespace morval {

// The files a run works on: the host's own, with the last error kept over
// them for function 59h, under a copy-on-write layer on a trial (--dry-run)
// or a check (--check), watched so that a failure's cause can name its call.
enum class FilesUse { run, trial, check };

template <class HostFilesType>
struct RunFiles {
  template <class Environment>
  RunFiles(const Environment& environment, FilesUse use)
      : host(environment),
        lastError(host),
        trial(use != FilesUse::run ? std::make_unique<CopyOnWriteFiles>(lastError, writeCheck(use))
                                   : nullptr),
        watched(trial ? static_cast<DosFiles&>(*trial) : lastError) {
    if (trial) host.writeNothingInArea();
  }

  HostFilesType host;
  LastErrorFiles lastError;
  std::unique_ptr<CopyOnWriteFiles> trial;
  WatchedFiles watched;

 private:
  // A host that can tell whether a file may be written fails a trial as
  // the real run would fail. A check only reads: what its passes write
  // stays in memory, on a read-only disk or in an area this user may not
  // write, and no file is opened below for writing, not even to ask.
  CopyOnWriteFiles::WriteCheck writeCheck(FilesUse use) {
    if (use == FilesUse::check) return [](const std::string&, WriteBy) { return DosStatus{}; };
    if constexpr (requires { host.mayWrite(std::string(), WriteBy::newName); })
      return [this](const std::string& path, WriteBy how) { return host.mayWrite(path, how); };
    else
      return {};
  }
};

// The machine of a run on the host's terminal or console session, or with
// no keys and no screen when neither handle is one: no key ever waits.
template <class Session>
Platform machineOn(DosFiles& files, DosSystem& system, PcVideo& video,
                   const std::unique_ptr<Session>& session) {
  static NoKeys noKeys;
  static NoScreen noScreen;
  return Platform{files, system, video, session ? session->keyboard() : noKeys,
                  session ? session->screen() : noScreen};
}

// The session's keys, which a host may end during the wait for the area
// (Ctrl-C on a POSIX terminal): the run then ends as when that wait runs
// out, and its help screen waits for no key, as at the end of a redirected
// input.
class KeysUntilGivenUp : public BiosKeyboard {
 public:
  explicit KeysUntilGivenUp(BiosKeyboard& keys) : keys_(keys) {}

  bool enhanced() override { return keys_.enhanced(); }
  std::optional<std::uint16_t> peekKey() override {
    return givenUp_ ? std::nullopt : keys_.peekKey();
  }
  std::uint16_t readKey() override { return keys_.readKey(); }
  bool ended() override { return givenUp_ || keys_.ended(); }
  bool givenUp() const { return givenUp_; }

  // Ctrl-C, the first key waiting, is taken and ends the keys.
  bool ctrlCTaken() {
    std::optional<std::uint16_t> key = keys_.peekKey();
    if (!key || (*key & 0xFF) != 0x03) return false;
    keys_.readKey();
    givenUp_ = true;
    return true;
  }

 private:
  BiosKeyboard& keys_;
  bool givenUp_ = false;
};

// Notes, when the trap takes an error, the file call that raised it, before
// the help screen's own calls come after it. One for a run.
class TrapWitness {
 public:
  explicit TrapWitness(WatchedFiles& files);
  ~TrapWitness();
  TrapWitness(const TrapWitness&) = delete;
  TrapWitness& operator=(const TrapWitness&) = delete;

  const FileCall& callBeforeTrap() const { return call_; }
  const std::string& readBeforeTrap() const { return read_; }

 private:
  FileCall call_;
  std::string read_;
};

// The drive a DOS path names: the current one when it names none.
int dosDriveOf(const std::string& dosPath, DosFiles& files);

// "drive C: is /srv/bbs", for the cause line.
std::string driveMappingLine(int drive, const std::string& hostRoot);

}  // namespace morval
