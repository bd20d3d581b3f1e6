#pragma once

#include "ui/core/screen_links.h"

namespace quillbox {

class AppShell;

// Puts the door screens into the links: a door entry opens its own detail page and editor,
// and the door-code template opens the door editor. Other entries go to the links already
// set.
void linkDoorScreens(ScreenLinks& links);

// The detail pane for an entry: the door detail for a door code, else null.
QWidget* doorDetailPane(AppShell& shell, const QString& id);

} // namespace quillbox
