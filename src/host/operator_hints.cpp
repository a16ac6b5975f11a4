#include "host/operator_hints.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "host/options.h"

namespace morval {

namespace {

// "C:BBSCFG": a drive path whose backslashes an unquoted shell word lost.
bool looksLikeAnEatenDrivePath(const std::string& word) {
  return word.size() > 2 && std::isalpha(static_cast<unsigned char>(word[0])) && word[1] == ':' &&
         word.find_first_of("\\/") == std::string::npos;
}

bool looksLikeAnOption(const std::string& word, bool windows) {
  return word.size() > 1 && (word[0] == '-' || (windows && word[0] == '/'));
}

// A directory in the quotes of the operator's shell.
std::string quoted(const std::string& directory, bool windows) {
  return windows ? "\"" + directory + "\"" : "'" + directory + "'";
}

// The number of one-character edits that make one text the other, two
// letters swapped counting as one edit (the commonest slip: --quite).
std::size_t editDistance(std::string_view a, std::string_view b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i)
    for (std::size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min(
          {d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[a.size()][b.size()];
}

}  // namespace

std::vector<std::string> hintsAfterFailure(const HintFacts& facts) {
  std::vector<std::string> hints;
  if (!facts.configFailed) return hints;
  const std::vector<std::string>& words = facts.dosWords;
  const bool windows = facts.windows;
  if (!windows && words.size() == 1 && looksLikeAnEatenDrivePath(words[0]))
    hints.push_back(
        "a shell takes the backslashes out of an unquoted argument: quote it, as in "
        "morval 'C:\\BBS\\CFG'");
  if (!windows && facts.driveCMapped && !words.empty() && words[0].starts_with("/"))
    hints.push_back("MORVAL_DRIVE_C is set, so " + words[0] +
                    " is taken below the directory of drive C:; name the directory by its DOS "
                    "path, as in morval 'C:\\CFG'");
  if (windows && words.size() > 1 && looksLikeAnOption(words[0], true) && words[0][0] == '/')
    hints.push_back(words[0] + " is no option of morval: its options are written with -, as in " +
                    "morval -n " + quoted("C:\\CFG", true));
  if (std::any_of(words.begin() + (words.empty() ? 0 : 1), words.end(),
                  [windows](const std::string& word) { return looksLikeAnOption(word, windows); }))
    hints.push_back("options go before DIRECTORY, as in morval --dry-run " +
                    quoted("C:\\CFG", windows));
  if (facts.configInCurrentDirectory)
    hints.push_back("MORVAL.CFG is in the current directory: morval .");
  return hints;
}

namespace {

bool isSeparator(char c) { return c == '/' || c == '\\'; }

bool sameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) ==
                  std::toupper(static_cast<unsigned char>(y));
         });
}

// The names in the typed words, split at separators, drive colons and
// blanks.
std::vector<std::string> typedNames(const std::vector<std::string>& dosWords) {
  std::vector<std::string> names;
  for (const std::string& word : dosWords) {
    std::string name;
    for (char c : word + "/") {
      if (isSeparator(c) || c == ':' || c == ' ') {
        if (!name.empty()) names.push_back(name);
        name.clear();
      } else {
        name += c;
      }
    }
  }
  return names;
}

}  // namespace

std::string spelledAsTyped(const std::string& hostPath, const std::vector<std::string>& dosWords) {
  std::vector<std::string> names = typedNames(dosWords);
  std::string spelt;
  bool onDisk = true;
  std::error_code unseen;
  for (std::size_t at = 0; at < hostPath.size();) {
    std::size_t end = at;
    while (end < hostPath.size() && !isSeparator(hostPath[end])) ++end;
    std::string part = hostPath.substr(at, end - at);
    if (onDisk && !part.empty())
      onDisk = std::filesystem::exists(std::filesystem::path(spelt + part), unseen);
    if (!onDisk)
      for (const std::string& name : names)
        if (sameIgnoringCase(name, part)) part = name;
    spelt += part;
    if (end < hostPath.size()) spelt += hostPath[end];
    at = end + 1;
  }
  return spelt;
}

std::optional<std::string> optionHint(std::string_view wrong) {
  if (!wrong.starts_with("--")) return std::nullopt;
  std::optional<std::string> nearest;
  std::size_t nearestEdits = 3;  // more edits than two is another word
  for (const OptionNames& option : hostOptionNames()) {
    std::string known = "--" + std::string(option.longName);
    std::size_t edits = editDistance(wrong, known);
    if (edits < nearestEdits) {
      nearest = known;
      nearestEdits = edits;
    }
  }
  if (!nearest) return std::nullopt;
  return "did you mean " + *nearest + "?";
}

}  // namespace morval
