// Any command line, its words split at NUL bytes: the options end at "--",
// at an unknown option (a usage error, no DOS words) or at the first other
// word, and every word from there on is a DOS word, as it was given.
#include <vector>

#include "fuzz_support.h"
#include "host/options.h"

using namespace morval;

namespace {

bool isOption(const std::string& word) {
  return word == "--help" || word == "-h" || word == "/?" || word == "--version" || word == "-V" ||
         word == "--dry-run" || word == "-n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> words{"morval"};
  std::string all = fuzz::bytesOf(data, size);
  for (std::size_t start = 0; size > 0 && start <= all.size();) {
    std::size_t end = std::min(all.find('\0', start), all.size());
    words.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  std::vector<const char*> argv;
  for (const std::string& word : words) argv.push_back(word.c_str());

  HostOptions options = parseHostOptions(static_cast<int>(argv.size()), argv.data());
  std::size_t firstDosWord = words.size() - options.dosWords.size();
  for (std::size_t i = 0; i < options.dosWords.size(); ++i)
    fuzz::require(options.dosWords[i] == words[firstDosWord + i]);
  if (options.wrong) {
    fuzz::require(options.dosWords.empty());
    fuzz::require(options.wrong->size() > 1 && (*options.wrong)[0] == '-');
    fuzz::require(!isOption(*options.wrong) && *options.wrong != "--");
  }
  // Before the DOS words, or the unknown option: options alone, and a "--"
  // only as the last.
  for (std::size_t i = 1; i < firstDosWord; ++i) {
    if (options.wrong && words[i] == *options.wrong) break;
    fuzz::require(isOption(words[i]) || (words[i] == "--" && i + 1 == firstDosWord));
  }
  if (!options.wrong && firstDosWord < words.size() && words[firstDosWord - 1] != "--")
    fuzz::require(!isOption(words[firstDosWord]) && words[firstDosWord] != "--" &&
                  !(words[firstDosWord].size() > 1 && words[firstDosWord][0] == '-'));
  return 0;
}
