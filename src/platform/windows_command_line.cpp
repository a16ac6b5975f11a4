#include "platform/windows_command_line.h"

namespace morval {

namespace {

bool isBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

}  // namespace

std::size_t programNameEnd(std::wstring_view commandLine) {
  if (!commandLine.empty() && commandLine[0] == L'"') {
    std::size_t quote = commandLine.find(L'"', 1);
    return quote == std::wstring_view::npos ? commandLine.size() : quote + 1;
  }
  std::size_t blank = commandLine.find_first_of(L" \t");
  return blank == std::wstring_view::npos ? commandLine.size() : blank;
}

std::vector<std::wstring> commandLineWords(std::wstring_view commandLine) {
  std::vector<std::wstring> words;
  std::wstring_view rest = commandLine.substr(programNameEnd(commandLine));
  std::wstring word;
  bool inWord = false, quoted = false;
  for (std::size_t at = 0; at < rest.size();) {
    wchar_t c = rest[at];
    if (isBlank(c) && !quoted) {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
      ++at;
      continue;
    }
    inWord = true;
    if (c == L'\\') {
      std::size_t count = rest.find_first_not_of(L'\\', at);
      if (count == std::wstring_view::npos) count = rest.size();
      std::size_t backslashes = count - at;
      at = count;
      if (at >= rest.size() || rest[at] != L'"') {
        word.append(backslashes, L'\\');
        continue;
      }
      bool closesWord = quoted && (at + 1 == rest.size() || isBlank(rest[at + 1]));
      if (backslashes % 2 == 1 && closesWord) {
        word.append((backslashes + 1) / 2, L'\\');  // "C:\CFG\" names C:\CFG\.
        quoted = false;
        ++at;
        continue;
      }
      word.append(backslashes / 2, L'\\');
      if (backslashes % 2 == 1) {
        word += L'"';  // \" is a quote in the word
        ++at;
      }
      continue;
    }
    if (c == L'"') {
      // Inside quotes, "" is one quote in the word and the quotes go on.
      if (quoted && at + 1 < rest.size() && rest[at + 1] == L'"') {
        word += L'"';
        at += 2;
        continue;
      }
      quoted = !quoted;
      ++at;
      continue;
    }
    word += c;
    ++at;
  }
  if (inWord) words.push_back(word);
  return words;
}

std::wstring quotedCommandLineWord(const std::wstring& word) {
  if (!word.empty() && word.find_first_of(L" \t\"") == std::wstring::npos) return word;
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : word) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

}  // namespace morval
