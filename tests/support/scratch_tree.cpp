// What the harness that runs the built program does the same on every
// host: the scratch tree's files and the bytes of files. Making the tree
// is each host's own (run_morval.cpp, run_morval-win32.cpp).
#include <fstream>
#include <iterator>
#include <system_error>

#include "support/run_morval.h"

namespace morval::e2e {

std::string fileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

ScratchTree::~ScratchTree() {
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

void ScratchTree::write(const std::string& relative, const std::string& bytes) const {
  std::filesystem::path file = path(relative);
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::optional<std::string> ScratchTree::read(const std::string& relative) const {
  std::filesystem::path file = path(relative);
  if (!std::filesystem::is_regular_file(file)) return std::nullopt;
  return fileBytes(file);
}

std::map<std::string, std::string> ScratchTree::filesIn(
    const std::string& relativeDirectory) const {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(path(relativeDirectory))) {
    if (entry.is_regular_file()) files[entry.path().filename().string()] = fileBytes(entry.path());
  }
  return files;
}

std::map<std::string, std::string> ScratchTree::filesBesideLock(
    const std::string& relativeDirectory) const {
  std::map<std::string, std::string> files = filesIn(relativeDirectory);
  auto lock = files.find("MORVAL.LCK");
  if (lock != files.end() && lock->second.empty()) files.erase(lock);
  return files;
}

std::string crlfLines(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  return bytes;
}

std::string sourceFile(const std::string& relative) {
  return fileBytes(std::filesystem::path(MORVAL_SOURCE_DIR) / relative);
}

}  // namespace morval::e2e
