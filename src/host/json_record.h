// The result of one run as a script reads it: one JSON object on one line
// (a run over many areas gathers them as JSON Lines). Written by a run
// given --json, and read back by the run over many areas from each area's
// own run. Every object names itself in "type" ("area" for a run of one
// area, "check", "board") and carries the version of its form in
// "schema"; field names are camelCase throughout (doc/schema/ holds the
// JSON Schema of each).
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "updater/list_sync.h"
#include "updater/step_notes.h"

namespace morval {

// Raised when a field changes its meaning or goes away; new fields keep it.
inline constexpr int kRecordSchema = 1;

// {"type": type, "schema": kRecordSchema}, the head of every object.
nlohmann::json recordHead(const char* type);

// What became of a run, told from the exit status it gives without
// MORVAL_EXIT=dos: "updated", "busy" (another program was in the way) or
// "failed".
std::string outcomeOfStatus(int status);

struct RunRecord {
  std::string path;  // the area's directory on the host
  std::string outcome;
  int exitStatus = 0;
  std::optional<RunSummary> summary;  // a run that completed
  bool trial = false;                 // --dry-run: nothing was written
  std::optional<std::string> cause;   // a failure's cause line
  std::vector<std::string> warnings;
  // What the DOS program wrote on a redirected standard output, and a
  // trial's report, which --json keeps off standard output.
  std::optional<std::string> dosOutput = std::nullopt;
  std::vector<std::string> trialReport = {};
  // A --check's: outcome "in step", "out of step", "busy" or "failed",
  // and how many findings it made.
  bool check = false;
  long findings = 0;
  // A --sync's: what it added, corrected, removed and skipped.
  std::optional<SyncOutcome> sync = std::nullopt;
};

// {"type":"area", "schema":..., "area":..., "outcome":..., "exitStatus":...,
//  "fileCount":..., "byteCount":..., "headerLine":..., "trial":...,
//  "cause":..., "warnings":[...], "dosOutput":..., "trialReport":[...]};
// the counts, the cause and the DOS output are null where the run has none;
// a --sync adds "sync":{"added":[...], "corrected":[...], "removed":[...],
// "skipped":[{"name":..., "why":...}], "warnings":[...]}, and on a trial
// "diff":[...], the change's lines. Texts are UTF-8.
nlohmann::json recordJson(const RunRecord& record);

// The object on one line, without its line end; a byte that is not UTF-8
// is written as U+FFFD rather than ending the run.
std::string jsonLine(const nlohmann::json& object);

// The record a run's or a check's JSON object holds, or nothing when it is
// neither.
std::optional<RunRecord> recordOf(const nlohmann::json& object);

}  // namespace morval
