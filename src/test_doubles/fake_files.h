// An in-memory DOS file system for tests: drives with directory trees of
// files, a current drive and a current directory per drive, handles with
// positions, character devices, full and write-protected disks. Faults in
// single calls are planted around it with FaultyFiles, and function 59h
// is kept over it by LastErrorFiles, as over the host's files.
//
// Names are DOS names: letters are matched without regard to case, "/" is
// taken as "\", and a name without a drive or without a leading "\" is
// taken relative to the current drive and its current directory. A name
// whose last part (before any dot) is a device name, in any directory,
// opens that device.
//
// Each file is a file of its own from its making to its end: putFile puts
// a new one under the name, as a program that writes a file and renames
// it into place does, and changeFile rewrites the one there, as a program
// that writes into it does. A copy over a file the run read is refused
// when another program changed it meanwhile, as on the hosts; a read
// reaches as far as its position, or the end when only 1Ah bytes follow.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "platform/area_listing.h"
#include "platform/dos_codes.h"
#include "platform/dos_files.h"
#include "platform/read_file_notes.h"

namespace morval {

class FakeFiles : public DosFiles, public AreaListing {
 public:
  struct Device {
    std::string input;  // what reads return, front to back
    std::size_t readPosition = 0;
    std::string output;  // everything written, in order
    std::uint16_t info = dos::kOtherDeviceWord;
    bool discardsOutput = false;
    bool stalled = false;  // writes store nothing: a short write
  };

  // Drive C: exists with its root as the current directory, and DOS's own
  // devices CON, NUL, PRN, AUX, COM1 to COM4, LPT1 to LPT3 and CLOCK$ are
  // present.
  FakeFiles();

  // Setting the scene. Paths are taken as DOS takes them (see above).
  void addDrive(char letter);
  void setCurrentDrive(char letter);
  void setCurrentDirectory(char letter, const std::string& directory);  // "" or "DIR\SUB"
  void makeDirectory(const std::string& path);                          // with every missing parent
  void putFile(const std::string& path, std::string bytes, bool readOnly = false);
  // The date the area's listing gives the file (1-1-1980 until set).
  void setModified(const std::string& path, FileDate date);
  // Another program writes new bytes into the file under the name.
  void changeFile(const std::string& path, std::string bytes);
  // Another program exchanges two directories of one drive (as
  // renameat2's RENAME_EXCHANGE does): each one's files, the same files,
  // are under the other's name.
  void swapDirectories(const std::string& first, const std::string& second);
  void addDevice(const std::string& name, std::uint16_t info = dos::kOtherDeviceWord);
  void writeProtect(char letter, bool on = true);
  // Writes on the drive store at most this many further bytes.
  void setFreeSpace(char letter, std::size_t bytes);

  // Looking at the result.
  bool exists(const std::string& path) const;
  std::string contents(const std::string& path) const;
  Device& device(const std::string& name);
  int openHandles() const { return static_cast<int>(handles_.size()); }
  int diskResets() const { return diskResets_; }

  // Handles beyond this many open at once are refused with error 4.
  int maxHandles = 15;

  int currentDrive() override;
  DosResult<std::string> currentDirectory(int drive) override;
  DosResult<std::uint16_t> open(const std::string& path, std::uint8_t access) override;
  DosResult<std::uint16_t> create(const std::string& path, std::uint8_t attributes) override;
  DosResult<std::uint16_t> read(std::uint16_t handle, std::uint8_t* buffer,
                                std::uint16_t count) override;
  DosResult<std::uint16_t> write(std::uint16_t handle, const std::uint8_t* data,
                                 std::uint16_t count) override;
  DosStatus close(std::uint16_t handle) override;
  DosResult<std::uint16_t> deviceInfo(std::uint16_t handle) override;
  DosStatus setDeviceInfo(std::uint16_t handle, std::uint16_t info) override;
  // These files keep no last error, as the host's keep none: the layer
  // over them keeps it for function 59h (last_error_files.h).
  std::uint16_t extendedError() override;
  void diskReset() override;
  DosStatus deleteFile(const std::string& path) override;
  DosStatus replaceWithCopy(const std::string& source, const std::string& destination) override;
  // The files of the current drive's current directory, by their DOS names.
  DosResult<std::vector<AreaFile>> filesInArea() override;
  DosStatus unchangedSinceRead(const std::string& path) override;

 private:
  struct File {
    std::string bytes;
    bool readOnly = false;
    bool bytesAfterEndMark = false;  // a read found more than 1Ah after the first 1Ah
    std::uint64_t serial = 0;        // which file it is
    std::uint64_t version = 0;       // how many times it was written
    FileDate modified{};
  };
  struct Drive {
    std::string currentDirectory;
    bool writeProtected = false;
    std::optional<std::size_t> capacity;  // none: never full
  };
  struct Handle {
    std::shared_ptr<File> file;  // null for a device
    std::string deviceName;
    char drive = 'C';
    std::uint8_t access = 0;
    std::size_t position = 0;
    std::uint16_t deviceWord = 0;   // a device: this handle's word, raw mode its own
    std::optional<FileLook> noted;  // opened for reading: the file as it was then
  };
  // A name taken apart: "C:\DIR\FILE" has drive C, parent "C:\DIR".
  struct Name {
    char drive = 'C';
    std::string full;    // "C:\DIR\FILE"
    std::string parent;  // "C:\DIR", or "C:" for the root
    std::string last;    // "FILE"
  };

  static void noteEndMark(File& file);
  std::shared_ptr<File> newFile(std::string bytes, bool readOnly = false);
  FileLook lookAt(const Name& name, const File& file) const;
  bool stillAsRead(const Name& name);
  Name resolve(const std::string& path) const;
  std::optional<std::string> deviceNamed(const Name& name) const;
  bool directoryExists(const std::string& directory) const;
  DosResult<std::uint16_t> newHandle(Handle handle);
  Handle* findHandle(std::uint16_t handle);
  std::size_t usedSpace(char drive) const;
  std::size_t freeSpace(char drive) const;

  std::map<char, Drive> drives_;
  char currentDrive_ = 'C';
  std::set<std::string> directories_;
  std::map<std::string, std::shared_ptr<File>> files_;
  std::map<std::string, Device> devices_;
  std::map<std::uint16_t, Handle> handles_;
  int diskResets_ = 0;
  std::uint64_t nextSerial_ = 1;
  ReadFileNotes readFiles_;
};

}  // namespace morval
