// One area's own run on a POSIX host: morval itself (/proc/self/exe), in
// the area's directory, with standard input and standard error on
// /dev/null so that no key is ever waited for, and its standard output
// gathered for the caller.
#pragma once

#include <string>
#include <vector>

#include "host/many_areas.h"

namespace morval {

// Runs it to its end; arguments are the words after the program's name.
ChildEnd runAreaChild(const std::string& directory, const std::vector<std::string>& arguments);

}  // namespace morval
