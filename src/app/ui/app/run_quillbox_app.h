#pragma once

#include <functional>

class QWidget;

namespace quillbox {

// What a platform's native shell does with the main window after it is made and before it is
// first shown (its native window is made by asking for `winId()`). False when it cannot be
// made ready: the program then ends with exit code 1.
using PrepareMainWindow = std::function<bool(QWidget& window)>;

// The desktop program: sets up the application and logging, runs the program-start hook
// (the font licences are registered there, after what other parts attached), then opens the
// main window "Quillbox" (1280 x 720 at 10, 10) and runs until it closes. The command-line
// arguments go to the toolkit.
int runQuillboxApp(int argc, char** argv, PrepareMainWindow prepare = {});

} // namespace quillbox
