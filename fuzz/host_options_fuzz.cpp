// Any command line, its words split at NUL bytes. The words are walked a
// second time, plainly, by the parser's own table of options: where that
// walk ends the options the DOS words begin, and a command line it finds
// wrong is a usage error with no DOS words; one it finds right may still be
// refused for a value the option does not take.
#include <vector>

#include "fuzz_support.h"
#include "host/options.h"

using namespace morval;

namespace {

struct Walk {
  std::size_t dosStart = 0;    // the first DOS word
  bool wrong = false;          // a word no option has, or a missing value
  bool valueGiven = false;     // an option took a value (which it may refuse)
  std::size_t trialWords = 0;  // options that name --dry-run
  std::size_t areaWords = 0;   // options that name --area
};

// The option a long word names: its exact name, else the only one its
// letters begin.
const OptionNames* longOption(std::string_view name, const std::vector<OptionNames>& options) {
  const OptionNames* found = nullptr;
  std::size_t beginning = 0;
  for (const OptionNames& option : options) {
    if (option.longName == name) return &option;
    if (option.longName.starts_with(name)) {
      found = &option;
      ++beginning;
    }
  }
  return beginning == 1 ? found : nullptr;
}

const OptionNames* shortOption(char letter, const std::vector<OptionNames>& options) {
  for (const OptionNames& option : options)
    if (option.shortName == letter) return &option;
  return nullptr;
}

void count(const OptionNames& option, Walk& walk) {
  walk.trialWords += option.longName == "dry-run";
  walk.areaWords += option.longName == "area";
}

Walk walkOptions(const std::vector<std::string>& words) {
  const std::vector<OptionNames> options = hostOptionNames();
  Walk walk;
  std::size_t at = 1;
  while (at < words.size() && !walk.wrong) {
    const std::string& word = words[at];
    if (word == "--") {
      ++at;
      break;
    }
    if (word == "/?") {
      ++at;
      continue;
    }
    if (word.size() < 2 || word[0] != '-') break;
    if (word[1] == '-') {
      std::size_t equals = word.find('=');
      const OptionNames* option = longOption(std::string_view(word).substr(2, equals - 2), options);
      walk.wrong = !option || (equals != std::string::npos && !option->takesValue) ||
                   (option->takesValue && equals == std::string::npos && at + 1 >= words.size());
      if (walk.wrong) break;
      count(*option, walk);
      walk.valueGiven = walk.valueGiven || option->takesValue;
      at += option->takesValue && equals == std::string::npos ? 2 : 1;
      continue;
    }
    std::size_t next = at + 1;
    for (std::size_t letter = 1; letter < word.size(); ++letter) {
      const OptionNames* option = shortOption(word[letter], options);
      walk.wrong =
          !option || (option->takesValue && letter + 1 == word.size() && next >= words.size());
      if (walk.wrong) break;
      count(*option, walk);
      if (option->takesValue) {
        walk.valueGiven = true;
        if (letter + 1 == word.size()) ++next;
        break;
      }
    }
    at = next;
  }
  walk.dosStart = std::min(at, words.size());
  return walk;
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
  Walk walk = walkOptions(words);
  if (options.wrong) {
    fuzz::require(walk.wrong || walk.valueGiven);
    fuzz::require(options.dosWords.empty());
    fuzz::require(options.wrong->word.size() > 1 && options.wrong->word[0] == '-');
    fuzz::require(!options.wrong->line.empty());
    return 0;
  }
  fuzz::require(!walk.wrong);
  fuzz::require(options.dosWords ==
                std::vector<std::string>(words.begin() + static_cast<std::ptrdiff_t>(walk.dosStart),
                                         words.end()));
  fuzz::require(options.trial == (walk.trialWords > 0));
  fuzz::require(options.areas.size() == walk.areaWords);
  fuzz::require(options.jobs >= 1 && options.jobs <= kMostJobs);
  return 0;
}
