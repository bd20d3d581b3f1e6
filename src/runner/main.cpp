/*
 * Calls the process guard before the application, whose result becomes the exit code.
 */
#include "ui/app/run_quillbox_app.h"
#include "utils/process_guard.h"

int main(int argc, char** argv) {
    quillbox::protectProcessMemory();
    return quillbox::runQuillboxApp(argc, argv);
}
