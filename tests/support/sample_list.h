// A small file area to update: a list already in the form the clean-up
// leaves (so a clean-up that changes nothing leaves it byte for byte), the
// configuration that the help screen shows, and the list as a run with
// that configuration rewrites it.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace morval::sample {

// The text with every from in it made to.
inline std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

// An entry as an upload script appends it: printf '%-12s %8s  %s %s\n'.
inline std::string unixUpload(const char* name, const char* size, const char* description) {
  char line[128];
  std::snprintf(line, sizeof line, "%-12s %8s  %s %s\n", name, size, "05-01-94", description);
  return line;
}

inline std::string framed(const std::string& middle) {
  std::string line = "\xBA" + middle;
  line.resize(79, ' ');
  return line + "\xBA";
}

inline std::string rule(const char* left, const char* right) {
  return std::string(left) + std::string(78, '\xCD') + right;
}

// Name in columns 1-12, size right-aligned in 14-21, date from 24.
inline std::string entry(std::string name, const std::string& size, const std::string& date,
                         const std::string& description) {
  name.resize(13, ' ');
  return name + std::string(8 - size.size(), ' ') + size + "  " + date + " " + description;
}

inline std::vector<std::string> header() {
  return {rule("\xC9", "\xBB"),
          framed("  Utilities for the sysop"),
          framed("  Uploads are checked before they are listed"),
          framed(""),
          framed("  Name         Size     Date     Description"),
          framed(""),
          framed("  Call the sysop with questions"),
          framed("  (totals go here)"),
          rule("\xC8", "\xBC")};
}

inline std::vector<std::string> entries() {
  return {entry("ARJ241.EXE", "233,472", " 3-08-93", "ARJ archiver 2.41"),
          entry("PKZ204G.EXE", "202,574", "11-01-93", "PKZIP 2.04g"),
          std::string(31, ' ') + "| the compressor every board uses",
          entry("TINY.TXT", "999", "12-24-93", "a small file"),
          entry("BIG.ZIP", "1048,576", " 1-15-94", "a large one")};
}

inline std::string crlf(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  return bytes;
}

inline std::vector<std::string> listLines() {
  std::vector<std::string> lines = header();
  for (const std::string& e : entries()) lines.push_back(e);
  return lines;
}

inline std::string list() { return crlf(listLines()); }

// The configuration of the help screen's sample: info line 8, both
// clean-up options on, width 80, no date. cleanup "N" leaves both off.
inline std::string config(const char* cleanup = "Y", const char* width = "80") {
  return std::string("\xBA\r\n\xBA\r\n8\r\n") + cleanup + "\r\n" + cleanup + "\r\n" + width +
         "\r\nN\r\n";
}

// The framed info line for these totals at width 80 between two BAh.
inline std::string infoLine(const std::string& bytes, const std::string& files, int width = 80,
                            const std::string& left = "\xBA", const std::string& right = "\xBA") {
  std::string body =
      "\xAF"
      "Dirrectory Contains " +
      bytes + " Bytes In " + files + " Files.\xAE ";
  body.resize(static_cast<std::size_t>(width - 4), ' ');
  return left + "  " + body + right;
}

// The list with line 8 replaced: what a run with config() makes of lines.
inline std::string updated(std::vector<std::string> lines, const std::string& info) {
  lines[7] = info;
  return crlf(lines);
}

inline std::string updatedList() { return updated(listLines(), infoLine("1,485,621", "4")); }

}  // namespace morval::sample

namespace morval::sample {

// The sample list with its entries repeated: about 250 bytes per copy.
inline std::string bigList(int copies) {
  std::vector<std::string> lines = header();
  for (int i = 0; i < copies; ++i)
    for (const std::string& e : entries()) lines.push_back(e);
  return crlf(lines);
}

}  // namespace morval::sample
