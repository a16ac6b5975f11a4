// One area's own run on Windows: morval.exe itself (the module's own
// path), in the area's directory, with standard input and standard error
// on NUL so that no key is ever waited for, and its standard output
// gathered for the caller. Each run ends with the board, however that ends.
#pragma once

#include <string>
#include <vector>

#include "host/many_areas.h"

namespace morval {

// Runs it to its end. The options are single words; the DOS tail follows
// them as the user typed it (it starts with its blank, or is empty).
ChildEnd runAreaChild(const std::string& directory, const std::vector<std::string>& options,
                      const std::wstring& dosTail);

}  // namespace morval
