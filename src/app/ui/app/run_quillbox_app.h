#pragma once

namespace quillbox {

// The desktop program: sets up the application and logging, runs the program-start hook
// (the font licences are registered there, after what other parts attached), then opens the
// main window "Quillbox" (1280 x 720 at 10, 10) and runs until it closes. The command-line
// arguments go to the toolkit.
int runQuillboxApp(int argc, char** argv);

} // namespace quillbox
