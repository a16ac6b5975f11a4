// A Windows program gets its command line as one text; the words in it are
// read the way the C run-time and CommandLineToArgvW read them: blanks
// separate words, a pair of double quotes holds blanks in a word and is
// taken away, and backslashes are kept except before a quote. One rule is
// added for directories: a backslash right before the quote that closes a
// word stays a backslash ("C:\CFG\" is C:\CFG\, as cmd's Tab completion
// writes it), where the run-time would keep the quote and run on.
// Plain C++ over UTF-16 text: the Windows host uses it, every host tests it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace morval {

// Where the program's own name ends: at the quote that closes a quoted
// name, else at the first blank or tab.
std::size_t programNameEnd(std::wstring_view commandLine);

// The words after the program's name, quotes taken away.
std::vector<std::wstring> commandLineWords(std::wstring_view commandLine);

// A word written so that the C run-time reads it back as it is: quoted when
// it has blanks or quotes, with the quotes and the backslashes before them
// escaped.
std::wstring quotedCommandLineWord(const std::wstring& word);

}  // namespace morval
