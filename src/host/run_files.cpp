#include "host/run_files.h"

#include "platform/dos_names.h"
#include "services/operator_notes.h"

namespace morval {

TrapWitness::TrapWitness(WatchedFiles& files) {
  setTrapObserver([this, &files] {
    call_ = files.lastCall();
    read_ = files.lastReadPath();
  });
}

TrapWitness::~TrapWitness() { setTrapObserver(nullptr); }

int dosDriveOf(const std::string& dosPath, DosFiles& files) {
  int drive = splitDosPath(dosPath).drive;
  return drive < 0 ? files.currentDrive() : drive;
}

DosPlace dosPlaceOf(const std::string& dosPath, DosFiles& files) {
  DosPath split = splitDosPath(dosPath);
  DosPlace place;
  place.drive = dosDriveOf(dosPath, files);
  DosResult<std::string> here{"", {}};
  if (!split.fromRoot) here = files.currentDirectory(place.drive);
  place.parts = partsBelowRoot(split, here.ok() ? here.value : "");
  return place;
}

std::string driveMappingLine(int drive, const std::string& hostRoot) {
  return "drive " + std::string(1, static_cast<char>('A' + drive)) + ": is " + hostRoot;
}

}  // namespace morval
