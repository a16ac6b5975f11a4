// What the POSIX host's errors are in DOS terms, and the names of the
// users its refusals are about.
#pragma once

#include <sys/types.h>

#include <string>

#include "platform/dos_files.h"

namespace morval {

// The DOS outcome of a host error number (errno): a DOS error code or a
// critical error (a read-only file system, an I/O error), with the host's
// own reason where DOS has no code for it.
DosStatus statusOfHostError(int hostError, bool charDevice = false);

// The name of a user's account; "" when the host has none for the uid.
std::string accountName(uid_t uid);

// "bob (uid 1001)", or "uid 1001" for a uid without an account.
std::string userShown(uid_t uid);

}  // namespace morval
