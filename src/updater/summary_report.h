// What the host tells the operator about a run that completed: the summary
// line, and for a trial run what a real run would change in the list.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "updater/step_notes.h"

namespace morval {

// The list line the header pass puts the info line on for a configured
// line number: one more than the lines it copies before it, counted in
// single precision as that pass counts them (8.5 gives 9, 0 and less 1).
long long replacedLineOf(float infoLineNumber);

// "C:\BBS\FILES: 28 files, 3,971,416 bytes; header line 8 updated".
std::string summaryLine(const RunSummary& summary, const std::string& dosDirectory, bool trial);
// The same without the directory: "28 files, 3,971,416 bytes; header line
// 8 updated".
std::string summaryText(const RunSummary& summary, bool trial);

// 12345678 as "12,345,678", as the info line groups the byte total.
std::string grouped(double value);
std::string grouped(long long value);

// The list as a trial run met it and as each copy over it would leave it.
struct ListVersions {
  std::string before;
  std::optional<std::string> afterCleanup;  // nothing when the clean-up did not run
  std::string afterHeader;
};

// Lines of code page 437 text, without line ends.
std::vector<std::string> trialReport(const ListVersions& list, const RunSummary& summary);

// A whole number with "," between its thousands: 1,234,567.
std::string grouped(double value);
std::string grouped(long long value);

// "1 byte", "40,960 bytes".
std::string byteCount(long long n);

// "1 line", "3 lines": a count and the word for it.
std::string plural(long n, const char* one, const char* many);

// Splits a text file's bytes into lines as the program reads them: a CR
// ends a line, an LF right after it goes with it, a 1Ah ends the data.
std::vector<std::string> dosLines(const std::string& bytes);

}  // namespace morval
