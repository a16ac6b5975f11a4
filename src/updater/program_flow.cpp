/*
 * Carries out one update of the list on a given runtime, from the first screen output to the end
 * of the program. runMorval parks the optional sync request in a file-level pointer and starts
 * runUpdate, which reads the config, has the list checked, and then syncs, cleans, counts and
 * rewrites it in that order. The step about to begin is noted along the way, so a trapped error
 * can be tied to it. An error goes to showHelpScreen instead, and both paths close through
 * finishRun.
 */
#include "updater/program_flow.h"

#include "services/console.h"
#include "services/error_trap.h"
#include "services/operator_notes.h"
#include "services/runtime.h"
#include "services/seq_file.h"
#include "services/text.h"
#include "updater/cleanup_pass.h"
#include "updater/header_pass.h"
#include "updater/info_line.h"
#include "updater/info_line_place.h"
#include "updater/list_config.h"
#include "updater/list_form.h"
#include "updater/list_sync.h"
#include "updater/step_notes.h"
#include "updater/summary_report.h"
#include "updater/totals_pass.h"

namespace morval {

namespace {

// Code page 437 frame characters.
#define FRAME_TOP_LEFT "\xC9"
#define FRAME_HORIZONTAL "\xCD"
#define FRAME_TOP_RIGHT "\xBB"
#define FRAME_VERTICAL "\xBA"
#define FRAME_BOTTOM_LEFT "\xC8"
#define FRAME_BOTTOM_RIGHT "\xBC"

text frameRule(const char* left, const char* right) {
  std::string rule = left;
  for (int i = 0; i < 43; ++i) rule += FRAME_HORIZONTAL;
  rule += right;
  return text(rule);
}

void printBanner() {
  // The frame characters are macros because only string literals join with their neighbours at
  // compile time. The text between the bars must stay 43 characters wide, the count frameRule
  // draws, or the right edge no longer lines up.
  static constexpr const char* kFramedLines[] = {
      FRAME_VERTICAL "       ZK MORVAL  Directory Totaler        " FRAME_VERTICAL,
      FRAME_VERTICAL "    and zkfiles header update facility.    " FRAME_VERTICAL,
      FRAME_VERTICAL "    Runs natively on Linux and Windows,    " FRAME_VERTICAL,
      FRAME_VERTICAL "    its DOS results kept byte for byte.    " FRAME_VERTICAL,
  };
  printLine(frameRule(FRAME_TOP_LEFT, FRAME_TOP_RIGHT));
  for (const char* line : kFramedLines) printLine(text(line));
  printLine(frameRule(FRAME_BOTTOM_LEFT, FRAME_BOTTOM_RIGHT));
  printLine(text());
}

// The key is discarded and not echoed.
void waitForKey() {
  // Polls without pausing, and a key typed ahead ends the wait at once.
  while (pollKey().empty()) {
  }
}

void promptAndWait(const char* prompt) {
  printLine(text(prompt));
  notePrompt(prompt);
  waitForKey();
}

ListSync* syncAsked = nullptr;  // --sync, for the run in progress

void step(RunStep what, const char* dosPath, float infoLineNumber = 0) {
  noteStep(StepNote{what, dosPath, infoLineNumber});
}

}  // namespace

// The trap is set before saveScreen, so a screen copy that fails, as on a monochrome card, already
// leads to the help screen, with no banner printed.
void runUpdate() {
  setErrorTrap(showHelpScreen);
  saveScreen();
  setColors(colors::kLightCyan, colors::kBlack);
  printLine(text(" "));
  printBanner();
  setColors(colors::kLightGreen, colors::kBlack);
  printLine(text(" Working..."));
  setColors(colors::kBrightWhite, colors::kBlack);

  ListConfig config = readConfig();
  step(RunStep::checkingList, "ZKFILES.BBS");
  // Both refusals come before the passes that change the list, so a refused list is left as it was
  // found.
  refuseListTheRewriteWouldDamage();
  step(RunStep::placingInfoLine, "ZKFILES.BBS", config.infoLineNumber);
  refuseMisplacedInfoLine(config);
  // The sync has to precede the clean-up and the count, so that both work on the list it leaves.
  if (syncAsked) syncListPass(config, syncAsked->request, syncAsked->outcome);
  step(RunStep::cleaningUp, "ZKFILES.BBS");
  cleanupPass(config);
  step(RunStep::countingTotals, "ZKFILES.BBS");
  ListTotals totals = totalsPass();
  text infoText = composeInfoText(totals, config);
  printLine(text(" "));
  printLine(infoText);
  step(RunStep::replacingHeader, "ZKFILES.BBS", config.infoLineNumber);
  replaceHeaderLine(config, infoText);
  step(RunStep::ending, "");
  // Noted only once the header is replaced, so a run trapped earlier records no summary here. The
  // configured number may be a fraction, so it is turned into the line really written: 8.5 becomes
  // 9.
  noteSummary({totals.entryCount, totals.totalBytes, replacedLineOf(config.infoLineNumber),
               std::string(infoText.bytes())});

  setColors(colors::kLightGreen, colors::kBlack);
  printLine(text(" "));
  printLine(text(" Done ......"));
  finishRun();
}

// Entered through the error trap, so failures of the later passes arrive here as well as config
// errors. noteTrap is called before any output of this screen.
void showHelpScreen() {
  noteTrap();
  setColors(colors::kLightRed, colors::kBlack);
  printLine(text());
  printLine(text("  Either The MORVAL.CFG File Could Not Be Found"));
  printLine(text("     Or It Is Incorrect. Please Read The Docs."));
  printLine(text());

  setColors(colors::kLightGreen, colors::kBlack);
  promptAndWait("   Press Any Key For A Brief Help Screen");
  printLine(text());

  setColors(colors::kBrightWhite, colors::kBlack);
  printLine(text("    Syntax = Morval C:\\"));
  printLine(text("              Where C:\\ Is the Path To Morval.cfg    "));
  printLine(text());
  printLine(text("    Sample Morval.cfg"));

  setColors(colors::kLightCyan, colors::kBlack);
  printLine(text());
  printLine(text("           " FRAME_VERTICAL "     <- Left Hand Graphic Character"));
  printLine(text("                 <- Right Hand Graphic Character"));
  printLine(text("           8     <- Line In ZKFILES.BBS To Update"));
  printLine(text("           Y     <- Strip Blank Lines In ZKFILES.BBS"));
  printLine(text("           Y     <- Strip Leading Zeroes In Dates"));
  printLine(text("           80    <- Length Of Line Being Updated"));
  printLine(text("           N     <- Add Update Date To Info Line"));
  printLine(text());

  setColors(colors::kYellow, colors::kBlack);
  promptAndWait("   Press Any Key To Return To System.");
  finishRun();
}

// The empty line is printed after the saved screen is back, so with the cursor at the bottom it
// scrolls that screen up by one row.
void finishRun() {
  restoreScreen();
  setColors(colors::kLightGreen, colors::kBlack);
  printLine(text());
  setColors(colors::kGrey, colors::kBlack);
  endProgram();
}

int runMorval(Runtime& fresh, ListSync* sync) {
  // runUpdate takes no arguments, so the request travels in this pointer. Two runs must therefore
  // not overlap, and the object must outlive the call.
  syncAsked = sync;
  int code = runProgramOn(fresh, runUpdate);
  syncAsked = nullptr;
  return code;
}

}  // namespace morval
