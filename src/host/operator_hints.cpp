#include "host/operator_hints.h"

#include <algorithm>
#include <cctype>

namespace morval {

namespace {

constexpr std::string_view kLongOptions[] = {"--dry-run", "--help", "--version"};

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

// The number of one-character edits that make one text the other.
std::size_t editDistance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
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

std::optional<std::string> optionHint(std::string_view wrong) {
  if (!wrong.starts_with("--")) return std::nullopt;
  for (std::string_view known : kLongOptions)
    if (editDistance(wrong, known) <= 2) return "did you mean " + std::string(known) + "?";
  return std::nullopt;
}

}  // namespace morval
