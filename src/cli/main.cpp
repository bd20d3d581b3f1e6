/*
 * Calls protectProcessMemory before run, so it precedes all handling of the command line.
 */
#include "cli.h"
#include "utils/process_guard.h"

int main(int argc, char** argv) {
    quillbox::protectProcessMemory();
    return quillbox::cli::run(argc, argv);
}
