#pragma once

#include "ui/app/app_shell.h"
#include "ui/core/screen_links.h"

namespace quillbox {

// The program's screens: what fills the shell's places and how screens open one another.
ShellSlots programShellSlots();
ScreenLinks programScreenLinks();

} // namespace quillbox
