// Placeholder until the host pieces land: runs on in-memory stand-ins.
#include "platform/fake_keyboard.h"
#include "platform/fake_system.h"
#include "platform/pc_video.h"
#include "platform/platform.h"
#include "platform/screen_renderer.h"
#include "updater/program_flow.h"

namespace morval {
int runMorvalOnHost(int, char**) { return 0; }
}  // namespace morval
