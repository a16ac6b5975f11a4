// A run over many file areas (--area, --areas-from): each area is a whole
// run of its own, started as morval itself in that directory with no keys,
// and this gathers what each gave into one line an area and a total for
// the board. The host starts the runs (area_child-*.cpp); everything said
// about them is decided here, the same on every host.
#pragma once

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/area_list_text.h"
#include "host/json_record.h"
#include "host/options.h"
#include "platform/glyph_encoding.h"

namespace morval {

// The areas a list names, one directory a line: a line ends at LF, a CR
// before it goes with it; blank lines and lines starting with # are
// skipped; a line in double quotes names what is between them.
std::vector<std::string> areaLinesOf(std::string_view text);

// The areas named by --area and then --areas-from, in order; nothing, and
// the reason in problem, when the list cannot be read. Names are UTF-8; a
// list's text is read as area_list_text.h tells, legacy reading bytes
// that are neither marked nor UTF-8.
std::optional<std::vector<std::string>> namedAreas(const HostOptions& options,
                                                   const LegacyText& legacy, std::string& problem);

// The options each area's own run is given before the DOS argument.
std::vector<std::string> areaRunOptions(const HostOptions& options, bool forwardDosLines);

// How an area's own run ended, as the host saw it.
struct ChildEnd {
  bool started = false;
  std::string notStarted;  // why, when it was not
  bool exited = false;     // ended by itself, with exitStatus
  int exitStatus = 0;
  int signal = 0;      // the signal that ended it (POSIX)
  std::string output;  // its standard output: the DOS lines, then its record
  // Not started because the system would give no more processes now: worth
  // trying again once another area's run has ended.
  bool processLimit = false;
};

// Why an area's directory cannot be run in ("does not exist", "is not a
// directory", ...), or nothing when it can; the path is the host's own
// form of it.
std::optional<std::string> whyNotAnArea(const std::filesystem::path& area);

// The line for a board that names no area at all.
std::string noAreasLine(const HostOptions& options);

// What an area's run gave: its record (the object as the run wrote it, the
// area set to the area as named) and what its standard output held before
// the record (output of a program it started; its own DOS lines are in
// the record).
struct AreaEnd {
  std::string area;
  RunRecord record;
  nlohmann::json object;
  std::string dosOutput;
};
AreaEnd areaEndOf(const std::string& area, const ChildEnd& child);

// The lines an area gets on standard error: its warnings, then its summary
// or cause, each after the area's path.
std::vector<std::string> areaLines(const AreaEnd& end);

// A --sync --dry-run area's diff, its list named by the area; empty for
// every other.
std::string areaDiff(const AreaEnd& end);

struct BoardTotals {
  long areas = 0;
  long updated = 0;
  long failed = 0;
  long busy = 0;
  long long files = 0;
  double bytes = 0;
  bool trial = false;
  bool check = false;  // --check: areas in step or out of step, none updated
  long inStep = 0;
  long outOfStep = 0;
  bool sync = false;  // --sync: the entries the areas' syncs added, corrected, removed
  long long added = 0;
  long long corrected = 0;
  long long removed = 0;
  std::optional<int> firstFailure;  // the exit status of the first area that failed
  std::optional<int> firstNotBusy;  // ... of the first that failed and was not busy

  void add(const RunRecord& record);
  // 0 when every area was updated (or, for a check, in step), else the
  // first failure's, with 4 only when every failure was 4.
  int exitStatus() const;
};

// "214 areas: 211 updated, 2 failed, 1 busy; 48,213 files, 12,345,678,901 bytes".
std::string totalLine(const BoardTotals& totals);
nlohmann::json totalJson(const BoardTotals& totals);

// "area 3 of 12: DIR [#####     ]" in at most width columns; the path is
// shortened from its start when it does not fit.
std::string progressText(std::size_t number, std::size_t count, const std::string& area,
                         std::size_t width);
// The bytes that put the text on the terminal's current line in place of
// what it held (width columns), or clear it when the text is empty.
std::string progressBytes(const std::string& text, std::size_t width);

struct BoardRequest {
  std::vector<std::string> areas;
  int jobs = 1;
  bool forwardDosLines = false;  // each area's DOS lines on standard output
  bool json = false;             // JSON Lines on standard output
};
// A redirected standard output gets each area's DOS lines unless -q or
// --json; a terminal gets the progress line instead.
BoardRequest boardRequestOf(const HostOptions& options, std::vector<std::string> areas,
                            bool outputIsTerminal);

struct BoardOutput {
  std::function<void(const std::string& line)> say;     // standard error, "morval: " added
  std::function<void(const std::string& bytes)> print;  // standard output
  // Bytes for the terminal that shows the progress; none when there is none.
  std::function<void(const std::string& bytes)> progress;
  std::size_t progressWidth = 80;
  // An area's DOS lines, kept in its record as UTF-8, in the form the
  // area's run would have written them on this standard output.
  std::function<std::string(const std::string& utf8)> dosLines = [](const std::string& utf8) {
    return utf8;
  };
  // A line of a check's report, UTF-8, in the set standard output takes.
  std::function<std::string(const std::string& utf8)> reportLine = [](const std::string& utf8) {
    return utf8;
  };
};

// DOS lines kept as UTF-8, turned into code page 437 bytes in this form
// (as UTF-8 where they are not code page 437 text).
std::function<std::string(const std::string& utf8)> dosLinesIn(GlyphEncoding encoding);

// What an area's run says while it runs that the board's line shows: that
// it waits for another run in the area, and for whom ("waiting for another
// run in this area (pid 4321)"); called on the run's thread.
using AreaNote = std::function<void(const std::string& note)>;

// Hands on, of what an area's run said on standard error so far, each
// whole line that says it waits for the area (without "morval: "), and
// keeps what is not yet a whole line.
void noteWaitLines(std::string& said, const AreaNote& note);

// Starts one area's run and waits for its end; called from up to jobs
// threads at once.
using AreaStarter = std::function<ChildEnd(const std::string& area, const AreaNote& note)>;

// How the host stops a board that is asked to end (POSIX: SIGTERM, SIGINT,
// SIGHUP). Each may be empty.
struct BoardStop {
  std::function<int()> signalled;          // the signal that asks for the end, or 0
  std::function<void(int signal)> passOn;  // to every area's run under way, and no new one
  std::function<void()> endRunning;        // the runs that did not end in time
  std::function<void(int signal)> endBy;   // ends the board as the signal would
};

// Runs every area, at most request.jobs at once, and tells of each in the
// order the areas were named; returns the board's exit status. Asked to
// stop, it starts no more areas, passes the signal on, waits for the runs
// under way (ending them after a while), tells what ended and the total so
// far, and ends by the signal.
int runBoard(const BoardRequest& request, const AreaStarter& start, const BoardOutput& out,
             const BoardStop& stop = {});

}  // namespace morval
