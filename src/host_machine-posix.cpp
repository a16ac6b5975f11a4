// The host's own machine for a run: its files as DOS drives, its clock,
// command line and environment, and its terminal as the PC's screen and
// keyboard.
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "host_machine.h"
#include "platform/dos_system.h"
#include "platform/ending_signals-posix.h"
#include "platform/fake_keyboard.h"
#include "platform/host_files-posix.h"
#include "platform/host_system-posix.h"
#include "platform/pc_video.h"
#include "platform/platform.h"
#include "platform/screen_renderer.h"
#include "platform/terminal-posix.h"
#include "services/operator_notes.h"
#include "updater/program_flow.h"

extern char** environ;

namespace morval {

namespace {

std::vector<std::string> hostEnvironment() {
  std::vector<std::string> strings;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
    strings.emplace_back(*entry);
  return strings;
}

// MORVAL_VIDEO chooses the display; a value it cannot take is said once on
// standard error and the usual VGA is used.
VideoSetting videoSetting(const std::vector<std::string>& environment) {
  std::string value = environmentValue(environment, "MORVAL_VIDEO").value_or("");
  if (std::optional<VideoSetting> setting = parseVideoSetting(value)) return *setting;
  std::fprintf(stderr, "morval: MORVAL_VIDEO=%s is not a display this program knows; using vga\n",
               value.c_str());
  return VideoSetting{};
}

}  // namespace

int runMorvalOnHost(int argc, char** argv) {
  // A reader that went away is a write error to ignore, as on a redirected
  // DOS handle; a file past the size limit is a full disk. Any other signal
  // that ends the run first removes what it was writing and gives the
  // terminal back; on a terminal Ctrl-C is a key (the session ignores it).
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  catchEndingSignals();

  std::vector<std::string> environment = hostEnvironment();
  HostFiles files(environment);
  VideoSetting display = videoSetting(environment);
  PcVideo video(display.adapter, display.mode, display.rows);
  std::unique_ptr<TerminalSession> terminal = openTerminalSession(video);

  HostSystem system(
      argc, argv, environment, files,
      [&terminal](std::string_view bytes) {
        if (terminal)
          for (char byte : bytes) terminal->writeDirect(static_cast<std::uint8_t>(byte));
      },
      [&terminal] {
        if (terminal) terminal->flushAndWaitKey();
      });

  NoScreen noScreen;
  FakeKeyboard noKeys;  // neither handle is a terminal: no key ever waits
  Platform machine{files, system, video, terminal ? terminal->keyboard() : noKeys,
                   terminal ? terminal->screen() : noScreen};
  int status = runMorval(machine);
  terminal.reset();  // the screen is given back before the operator's lines
  for (const std::string& line : operatorWarnings())
    std::fprintf(stderr, "morval: %s\n", line.c_str());
  return status;
}

}  // namespace morval
