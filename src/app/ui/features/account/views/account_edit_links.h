#pragma once

#include "ui/core/screen_links.h"

namespace quillbox {

// Fills the links that open the entry editor: an existing entry and a new one. Door codes are
// left to their own editor.
void linkAccountEditor(ScreenLinks& links);

} // namespace quillbox
