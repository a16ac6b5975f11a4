// The Windows machine for a run: its files as DOS drives, its clock,
// command line and environment, and its console as the PC's screen and
// keyboard.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "host_machine.h"
#include "platform/console_host-win32.h"
#include "platform/dos_system.h"
#include "platform/fake_keyboard.h"
#include "platform/host_files-win32.h"
#include "platform/host_system-win32.h"
#include "platform/pc_video.h"
#include "platform/platform.h"
#include "platform/screen_renderer.h"
#include "platform/wide_text-win32.h"
#include "services/operator_notes.h"
#include "updater/program_flow.h"

namespace morval {

namespace {

std::vector<std::wstring> hostEnvironment() {
  std::vector<std::wstring> strings;
  wchar_t* block = GetEnvironmentStringsW();
  if (block == nullptr) return strings;
  for (const wchar_t* entry = block; *entry != L'\0'; entry += wcslen(entry) + 1)
    if (entry[0] != L'=') strings.emplace_back(entry);  // "=C:=C:\..." are per-drive directories
  FreeEnvironmentStringsW(block);
  return strings;
}

// MORVAL_VIDEO chooses the display; a value it cannot take is said once on
// standard error and the usual VGA is used.
VideoSetting videoSetting(const std::vector<std::wstring>& environment) {
  std::wstring value = windowsSetting(environment, L"MORVAL_VIDEO").value_or(L"");
  if (std::optional<VideoSetting> setting = parseVideoSetting(dosOfWideOrMarked(value)))
    return *setting;
  std::fprintf(stderr, "morval: MORVAL_VIDEO=%s is not a display this program knows; using vga\n",
               utf8OfWide(value).c_str());
  return VideoSetting{};
}

}  // namespace

int runMorvalOnHost(int, char**) {
  // Standard error carries the operator's lines; in binary mode they get
  // no CR added, like everything else the program writes.
  _setmode(_fileno(stderr), _O_BINARY);
  std::vector<std::wstring> environment = hostEnvironment();
  HostFiles files(environment);
  VideoSetting display = videoSetting(environment);
  PcVideo video(display.adapter, display.mode, display.rows);
  std::unique_ptr<ConsoleSession> console = openConsoleSession(video);

  HostSystem system(
      GetCommandLineW(), environment, files,
      [&console](std::string_view bytes) {
        if (console)
          for (char byte : bytes) console->writeDirect(static_cast<std::uint8_t>(byte));
      },
      [&console] {
        if (console) console->flushAndWaitKey();
      });

  NoScreen noScreen;
  FakeKeyboard noKeys;  // neither handle is a console: no key ever waits
  Platform machine{files, system, video, console ? console->keyboard() : noKeys,
                   console ? console->screen() : noScreen};
  int status = runMorval(machine);
  console.reset();  // the screen is given back before the operator's lines
  for (const std::string& line : operatorWarnings())
    std::fprintf(stderr, "morval: %s\n", line.c_str());
  return status;
}

}  // namespace morval
