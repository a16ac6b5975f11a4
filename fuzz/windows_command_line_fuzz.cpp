// Any command line: the split never reads past the text and never makes
// more text than it was given. Words quoted as the program quotes the
// words it starts a program with read back as they were, whenever no
// quote in them stands right before a blank or tab: only there does the
// directory rule (a backslash before the closing quote stays) read
// otherwise.
//
// The first byte chooses: even, the rest is a command line (one byte a
// character); odd, the rest is words separated by NUL bytes.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "platform/windows_command_line.h"

using namespace morval;

namespace {

std::wstring widened(const std::uint8_t* data, std::size_t size) {
  std::wstring text;
  for (std::size_t i = 0; i < size; ++i) text += static_cast<wchar_t>(data[i]);
  return text;
}

bool quoteBeforeBlank(const std::wstring& word) {
  for (std::size_t i = 0; i + 1 < word.size(); ++i)
    if (word[i] == L'"' && (word[i + 1] == L' ' || word[i + 1] == L'\t')) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > 400) return 0;
  std::wstring rest = widened(data + 1, size - 1);
  if (data[0] % 2 == 0) {
    fuzz::require(programNameEnd(rest) <= rest.size());
    std::size_t made = 0;
    for (const std::wstring& word : commandLineWords(rest)) made += word.size();
    fuzz::require(made <= rest.size());
    return 0;
  }
  std::vector<std::wstring> words;
  std::wstring word;
  for (wchar_t c : rest) {
    if (c != 0) {
      word += c;
      continue;
    }
    words.push_back(word);
    word.clear();
  }
  words.push_back(word);
  for (const std::wstring& w : words)
    if (quoteBeforeBlank(w)) return 0;
  std::wstring line = L"\"C:\\MORVAL\\morval.exe\"";
  for (const std::wstring& w : words) line += L" " + quotedCommandLineWord(w);
  fuzz::require(commandLineWords(line) == words);
  return 0;
}
