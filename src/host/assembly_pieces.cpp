/*
 * Keeps the file call behind a trapped error, and turns DOS drives into numbers and text, with 0
 * for A.
 */
#include "host/assembly_pieces.h"

#include "platform/dos_names.h"
#include "services/operator_notes.h"

namespace morval {

TrapWitness::TrapWitness(WatchedFiles& files) {
  // The lambda holds this object and the files by reference, so the destructor must take it back.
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

std::string driveMappingLine(int drive, const std::string& hostRoot) {
  return "drive " + std::string(1, static_cast<char>('A' + drive)) + ": is " + hostRoot;
}

}  // namespace morval
