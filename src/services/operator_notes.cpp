#include "services/operator_notes.h"

#include <utility>

namespace morval {

namespace {
std::vector<std::string> warnings;
}

void warnOperator(std::string line) { warnings.push_back(std::move(line)); }

const std::vector<std::string>& operatorWarnings() { return warnings; }

void clearOperatorNotes() { warnings.clear(); }

}  // namespace morval
