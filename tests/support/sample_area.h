// The sample file area on a scratch drive C, for a test that runs the built
// program as a sysop does: MORVAL.CFG at the root, and in AREA the sample
// list as a run leaves it beside a file of the listed size for each entry,
// so that a check finds the list in step with its files.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/morval_process.h"
#include "support/sample_list.h"
#ifndef _WIN32
#include "support/held_area-posix.h"
#endif

namespace morval::e2e {

struct SampleArea {
  ScratchTree drive;  // drive C
  std::map<std::string, std::string> environment{{"MORVAL_DRIVE_C", drive.root().string()}};

  SampleArea() {
    drive.write("MORVAL.CFG", sample::config());
    drive.write("AREA/ZKFILES.BBS", sample::updatedList());
    fileOfSize("ARJ241.EXE", 233472);
    fileOfSize("PKZ204G.EXE", 202574);
    fileOfSize("TINY.TXT", 999);
    fileOfSize("BIG.ZIP", 1048576);
  }

  // A file of the area, written at noon UTC on 1 May 1994: the same day in
  // every time zone a test machine keeps.
  void file(const std::string& name, const std::string& bytes) const {
    drive.write("AREA/" + name, bytes);
    using namespace std::chrono;
    sys_days day = year{1994} / May / 1;
    sys_seconds noon = sys_seconds(day) + hours{12};
    std::filesystem::last_write_time(drive.path("AREA/" + name), file_clock::from_sys(noon));
  }
  void fileOfSize(const std::string& name, std::size_t size) const {
    file(name, std::string(size, 'z'));
  }

  // A run in the area's directory with the configuration's directory C:\.
  RunOutcome run(std::vector<std::string> options) const {
    options.push_back("C:\\");
    return runMorvalBinary({drive.path("AREA"), options, environment, ""});
  }

#ifndef _WIN32
  // The area's lock, held as another run holds it.
  HeldArea hold() const { return HeldArea(drive.path("AREA")); }
#endif

  // The list's lines as they stand, each without its CR LF.
  std::vector<std::string> listLines() const {
    std::string bytes = drive.read("AREA/ZKFILES.BBS").value_or("");
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < bytes.size();) {
      std::size_t end = bytes.find("\r\n", at);
      if (end == std::string::npos) end = bytes.size();
      lines.push_back(bytes.substr(at, end - at));
      at = end + 2;
    }
    return lines;
  }
};

}  // namespace morval::e2e
