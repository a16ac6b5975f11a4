#include "test_doubles/fake_files.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/dos_codes.h"
#include "platform/dos_names.h"

namespace morval {

namespace {

std::string dosForm(const std::string& path) {
  std::string form = path;
  for (char& c : form) c = c == '/' ? '\\' : upperDosLetter(c);
  return form;
}

DosStatus failed(std::uint16_t code) { return DosStatus::fail(code); }

DosStatus writeProtectedFault() {
  return DosStatus::criticalError(CriticalError{dos::kWriteProtected, false, false});
}

}  // namespace

FakeFiles::FakeFiles() {
  addDrive('C');
  for (std::string_view name : kDosDeviceNames) addDevice(std::string(name), dosDeviceWord(name));
  devices_["NUL"].discardsOutput = true;
}

// --- Setting the scene -------------------------------------------------------

void FakeFiles::addDrive(char letter) { drives_.try_emplace(upperDosLetter(letter)); }

void FakeFiles::setCurrentDrive(char letter) {
  addDrive(letter);
  currentDrive_ = upperDosLetter(letter);
}

void FakeFiles::setCurrentDirectory(char letter, const std::string& directory) {
  addDrive(letter);
  drives_[upperDosLetter(letter)].currentDirectory = dosForm(directory);
  if (!directory.empty()) makeDirectory(std::string(1, upperDosLetter(letter)) + ":\\" + directory);
}

void FakeFiles::makeDirectory(const std::string& path) {
  Name name = resolve(path);
  addDrive(name.drive);
  for (std::size_t at = name.full.find('\\', 3);; at = name.full.find('\\', at + 1)) {
    directories_.insert(name.full.substr(0, at));
    if (at == std::string::npos) break;
  }
}

void FakeFiles::putFile(const std::string& path, std::string bytes, bool readOnly) {
  Name name = resolve(path);
  if (name.parent.size() > 2) makeDirectory(name.parent);
  addDrive(name.drive);
  files_[name.full] = newFile(std::move(bytes), readOnly);
}

void FakeFiles::setModified(const std::string& path, FileDate date) {
  auto found = files_.find(resolve(path).full);
  if (found != files_.end()) found->second->modified = date;
}

void FakeFiles::changeFile(const std::string& path, std::string bytes) {
  auto found = files_.find(resolve(path).full);
  if (found == files_.end()) return putFile(path, std::move(bytes));
  found->second->bytes = std::move(bytes);
  ++found->second->version;
}

void FakeFiles::swapDirectories(const std::string& first, const std::string& second) {
  std::string a = resolve(first).full + "\\";
  std::string b = resolve(second).full + "\\";
  auto swapped = [&](const std::string& path) {
    if (path.starts_with(a)) return b + path.substr(a.size());
    if (path.starts_with(b)) return a + path.substr(b.size());
    return path;
  };
  std::map<std::string, std::shared_ptr<File>> files;
  for (auto& [path, file] : files_) files[swapped(path)] = std::move(file);
  files_ = std::move(files);
  std::set<std::string> directories;
  for (const std::string& path : directories_) directories.insert(swapped(path + "\\"));
  directories_.clear();
  for (std::string path : directories) {
    path.pop_back();
    directories_.insert(path);
  }
}

void FakeFiles::addDevice(const std::string& name, std::uint16_t info) {
  Device& device = devices_[dosForm(name)];
  device.info = info;
}

void FakeFiles::writeProtect(char letter, bool on) {
  addDrive(letter);
  drives_[upperDosLetter(letter)].writeProtected = on;
}

void FakeFiles::setFreeSpace(char letter, std::size_t bytes) {
  addDrive(letter);
  drives_[upperDosLetter(letter)].capacity = usedSpace(upperDosLetter(letter)) + bytes;
}

// --- Looking at the result ---------------------------------------------------

bool FakeFiles::exists(const std::string& path) const {
  return files_.count(resolve(path).full) > 0;
}

std::string FakeFiles::contents(const std::string& path) const {
  auto found = files_.find(resolve(path).full);
  return found == files_.end() ? std::string() : found->second->bytes;
}

FakeFiles::Device& FakeFiles::device(const std::string& name) { return devices_[dosForm(name)]; }

// --- Names, handles and space ------------------------------------------------

std::shared_ptr<FakeFiles::File> FakeFiles::newFile(std::string bytes, bool readOnly) {
  auto file = std::make_shared<File>(File{std::move(bytes), readOnly});
  file->serial = nextSerial_++;
  return file;
}

FileLook FakeFiles::lookAt(const Name& name, const File& file) const {
  return {static_cast<std::uint64_t>(name.drive), file.serial, file.bytes.size(),
          static_cast<std::int64_t>(file.version), 0};
}

// What is under the name now, and on the handles open on the noted file,
// against what the run read.
bool FakeFiles::stillAsRead(const Name& name) {
  auto found = files_.find(name.full);
  std::optional<FileLook> onName;
  if (found != files_.end()) onName = lookAt(name, *found->second);
  const FileLook* note = readFiles_.noted(name.full);
  std::vector<FileLook> onHandles;
  for (const auto& [number, handle] : handles_)
    if (note != nullptr && handle.noted && handle.noted->sameFile(*note))
      onHandles.push_back(lookAt(name, *handle.file));
  return readFiles_.unchanged(name.full, onName, onHandles);
}

FakeFiles::Name FakeFiles::resolve(const std::string& path) const {
  DosPath split = splitDosPath(dosForm(path));
  Name name;
  name.drive = split.drive < 0 ? currentDrive_ : static_cast<char>('A' + split.drive);
  auto drive = drives_.find(name.drive);
  std::string here = drive == drives_.end() ? "" : drive->second.currentDirectory;
  name.full = std::string(1, name.drive) + ":";
  for (const std::string& part : partsBelowRoot(split, here)) name.full += "\\" + part;
  if (name.full.size() == 2) name.full += '\\';
  std::size_t lastSeparator = name.full.rfind('\\');
  name.parent = name.full.substr(0, lastSeparator == 2 ? 2 : lastSeparator);
  name.last = name.full.substr(lastSeparator + 1);
  return name;
}

std::optional<std::string> FakeFiles::deviceNamed(const Name& name) const {
  std::string base = name.last.substr(0, name.last.find('.'));
  if (devices_.count(base) == 0) return std::nullopt;
  return base;
}

bool FakeFiles::directoryExists(const std::string& directory) const {
  if (drives_.count(directory[0]) == 0) return false;
  return directory.size() == 2 || directories_.count(directory) > 0;
}

// A device handle starts with the device's word; raw mode is then its own.
DosResult<std::uint16_t> FakeFiles::newHandle(Handle handle) {
  if (openHandles() >= maxHandles) return failure<std::uint16_t>(failed(dos::kNoFreeHandle));
  if (!handle.file) handle.deviceWord = devices_[handle.deviceName].info;
  std::uint16_t number = 5;  // 0 to 4 are the standard handles
  while (handles_.count(number) > 0) ++number;
  handles_[number] = std::move(handle);
  return {number, {}};
}

FakeFiles::Handle* FakeFiles::findHandle(std::uint16_t handle) {
  auto found = handles_.find(handle);
  return found == handles_.end() ? nullptr : &found->second;
}

std::size_t FakeFiles::usedSpace(char drive) const {
  std::size_t used = 0;
  for (const auto& [path, file] : files_)
    if (path[0] == drive) used += file->bytes.size();
  return used;
}

std::size_t FakeFiles::freeSpace(char drive) const {
  const Drive& found = drives_.at(drive);
  if (!found.capacity) return std::numeric_limits<std::size_t>::max();
  std::size_t used = usedSpace(drive);
  return used >= *found.capacity ? 0 : *found.capacity - used;
}

// --- The DOS calls -----------------------------------------------------------

int FakeFiles::currentDrive() { return currentDrive_ - 'A'; }

DosResult<std::string> FakeFiles::currentDirectory(int drive) {
  auto found =
      drive >= 0 && drive < 26 ? drives_.find(static_cast<char>('A' + drive)) : drives_.end();
  if (found == drives_.end()) return failure<std::string>(failed(dos::kInvalidDrive));
  return {found->second.currentDirectory, {}};
}

DosResult<std::uint16_t> FakeFiles::open(const std::string& path, std::uint8_t access) {
  Name name = resolve(path);
  Handle handle{nullptr, "", name.drive, access, 0, 0, std::nullopt};
  if (auto device = deviceNamed(name)) {
    handle.deviceName = *device;
  } else {
    if (!directoryExists(name.parent)) return failure<std::uint16_t>(failed(dos::kPathNotFound));
    if (directories_.count(name.full) > 0 || name.last.empty())
      return failure<std::uint16_t>(failed(dos::kAccessDenied));
    auto found = files_.find(name.full);
    if (found == files_.end()) return failure<std::uint16_t>(failed(dos::kFileNotFound));
    if (access != 0 && found->second->readOnly)
      return failure<std::uint16_t>(failed(dos::kAccessDenied));
    handle.file = found->second;
    if (access == 0) {
      handle.noted = lookAt(name, *handle.file);
      readFiles_.opened(name.full, *handle.noted);
    } else {
      readFiles_.forget(name.full);
    }
  }
  return newHandle(std::move(handle));
}

DosResult<std::uint16_t> FakeFiles::create(const std::string& path, std::uint8_t attributes) {
  Name name = resolve(path);
  Handle handle{nullptr, "", name.drive, 2, 0, 0, std::nullopt};
  if (auto device = deviceNamed(name)) {
    handle.deviceName = *device;
  } else {
    if (!directoryExists(name.parent)) return failure<std::uint16_t>(failed(dos::kPathNotFound));
    if (drives_[name.drive].writeProtected) return failure<std::uint16_t>(writeProtectedFault());
    auto found = files_.find(name.full);
    bool readOnlyFile = found != files_.end() && found->second->readOnly;
    if (directories_.count(name.full) > 0 || name.last.empty() || readOnlyFile)
      return failure<std::uint16_t>(failed(dos::kAccessDenied));
    if (openHandles() >= maxHandles) return failure<std::uint16_t>(failed(dos::kNoFreeHandle));
    if (found == files_.end()) found = files_.emplace(name.full, newFile("")).first;
    found->second->bytes.clear();
    ++found->second->version;
    readFiles_.forget(name.full);
    found->second->readOnly = (attributes & 0x01) != 0;
    handle.file = found->second;
  }
  return newHandle(std::move(handle));
}

DosResult<std::uint16_t> FakeFiles::read(std::uint16_t handle, std::uint8_t* buffer,
                                         std::uint16_t count) {
  Handle* open = findHandle(handle);
  if (open == nullptr) return failure<std::uint16_t>(failed(dos::kInvalidHandle));
  if (open->access == 1) return failure<std::uint16_t>(failed(dos::kAccessDenied));
  const std::string& source = open->file ? open->file->bytes : devices_[open->deviceName].input;
  std::size_t& position = open->file ? open->position : devices_[open->deviceName].readPosition;
  std::size_t available = position < source.size() ? source.size() - position : 0;
  std::size_t taken = std::min<std::size_t>(count, available);
  if (taken > 0) std::memcpy(buffer, source.data() + position, taken);
  position += taken;
  if (open->file && taken > 0) noteEndMark(*open->file);
  if (open->noted) {
    bool onlyMarksFollow = source.find_first_not_of('\x1A', position) == std::string::npos;
    readFiles_.reached(*open->noted, onlyMarksFollow ? source.size() : position);
  }
  return {static_cast<std::uint16_t>(taken), {}};
}

// The whole file is at hand, as if read ahead: reading stops at the first
// 1Ah, so what follows it beyond more 1Ah would be lost by a copy of what
// was read.
void FakeFiles::noteEndMark(File& file) {
  std::size_t mark = file.bytes.find('\x1A');
  if (mark != std::string::npos && file.bytes.find_first_not_of('\x1A', mark) != std::string::npos)
    file.bytesAfterEndMark = true;
}

DosResult<std::uint16_t> FakeFiles::write(std::uint16_t handle, const std::uint8_t* data,
                                          std::uint16_t count) {
  Handle* open = findHandle(handle);
  if (open == nullptr) return failure<std::uint16_t>(failed(dos::kInvalidHandle));
  if (open->access == 0) return failure<std::uint16_t>(failed(dos::kAccessDenied));
  if (!open->file) {
    Device& device = devices_[open->deviceName];
    if (device.stalled) return {0, {}};
    if (!device.discardsOutput) device.output.append(reinterpret_cast<const char*>(data), count);
    return {count, {}};
  }
  if (drives_[open->drive].writeProtected) return failure<std::uint16_t>(writeProtectedFault());
  std::string& bytes = open->file->bytes;
  ++open->file->version;
  if (count == 0) {
    if (open->position < bytes.size()) bytes.resize(open->position);
    return {0, {}};
  }
  std::size_t end = open->position + count;
  std::size_t growth = end > bytes.size() ? end - bytes.size() : 0;
  std::size_t room = freeSpace(open->drive);
  std::size_t stored = growth > room ? count - (growth - room) : count;
  if (bytes.size() < open->position + stored) bytes.resize(open->position + stored);
  std::memcpy(bytes.data() + open->position, data, stored);
  open->position += stored;
  return {static_cast<std::uint16_t>(stored), {}};
}

DosStatus FakeFiles::close(std::uint16_t handle) {
  if (handles_.erase(handle) == 0) return failed(dos::kInvalidHandle);
  return {};
}

DosResult<std::uint16_t> FakeFiles::deviceInfo(std::uint16_t handle) {
  Handle* open = findHandle(handle);
  if (open == nullptr) return failure<std::uint16_t>(failed(dos::kInvalidHandle));
  if (!open->file) return {open->deviceWord, {}};
  return {dos::diskFileWord(open->drive - 'A'), {}};
}

DosStatus FakeFiles::setDeviceInfo(std::uint16_t handle, std::uint16_t info) {
  Handle* open = findHandle(handle);
  if (open == nullptr) return failed(dos::kInvalidHandle);
  if (open->file) return failed(dos::kInvalidFunction);
  open->deviceWord = dos::withDeviceBits(open->deviceWord, info);
  return {};
}

std::uint16_t FakeFiles::extendedError() { return 0; }

void FakeFiles::diskReset() { ++diskResets_; }

DosStatus FakeFiles::deleteFile(const std::string& path) {
  Name name = resolve(path);
  if (deviceNamed(name)) return failed(dos::kAccessDenied);
  if (!directoryExists(name.parent)) return failed(dos::kPathNotFound);
  // Function 41h removes files only: a directory is refused, not missing.
  if (directories_.count(name.full) > 0) return failed(dos::kAccessDenied);
  auto found = files_.find(name.full);
  if (found == files_.end()) return failed(dos::kFileNotFound);
  if (drives_[name.drive].writeProtected) return writeProtectedFault();
  if (found->second->readOnly) return failed(dos::kAccessDenied);
  files_.erase(found);
  readFiles_.forget(name.full);
  return {};
}

// The whole copy is checked before anything changes, so the destination is
// either untouched or a full copy.
DosStatus FakeFiles::replaceWithCopy(const std::string& source, const std::string& destination) {
  Name from = resolve(source);
  Name to = resolve(destination);
  if (!directoryExists(from.parent)) return failed(dos::kPathNotFound);
  auto original = files_.find(from.full);
  if (original == files_.end()) return failed(dos::kFileNotFound);
  const std::string& bytes = original->second->bytes;
  if (auto device = deviceNamed(to)) {
    Device& target = devices_[*device];
    if (!target.discardsOutput) target.output.append(bytes);
    return {};
  }
  if (!directoryExists(to.parent)) return failed(dos::kPathNotFound);
  if (drives_[to.drive].writeProtected) return writeProtectedFault();
  auto found = files_.find(to.full);
  if (directories_.count(to.full) > 0 ||
      (found != files_.end() && (found->second->readOnly || found->second->bytesAfterEndMark)))
    return failed(dos::kAccessDenied);
  if (found == original) return {};
  // The copy is made beside the destination before it replaces it, as an
  // atomic replace on a real disk is: it needs room for all its bytes.
  if (bytes.size() > freeSpace(to.drive)) return failed(dos::kDiskFull);
  if (!stillAsRead(to)) return failed(dos::kChangedMeanwhile);
  std::shared_ptr<File> copy = newFile(bytes);
  files_[to.full] = copy;
  readFiles_.replaced(to.full, lookAt(to, *copy), copy->bytes.size());
  return {};
}

DosStatus FakeFiles::unchangedSinceRead(const std::string& path) {
  Name name = resolve(path);
  auto found = files_.find(name.full);
  if (found != files_.end() && found->second->bytesAfterEndMark) return failed(dos::kAccessDenied);
  if (!stillAsRead(name)) return failed(dos::kChangedMeanwhile);
  return {};
}

// --- The area's own files -----------------------------------------------------

DosResult<std::vector<AreaFile>> FakeFiles::filesInArea() {
  std::string here = resolve("X").parent;
  std::vector<AreaFile> files;
  for (const auto& [full, file] : files_) {
    Name name = resolve(full);
    if (name.parent == here)
      files.push_back({name.last, name.last, file->bytes.size(), file->modified});
  }
  return {std::move(files), {}};
}

}  // namespace morval
