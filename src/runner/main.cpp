#include "ui/app/run_quillbox_app.h"
#include "utils/process_guard.h"

#include <cstdio>
#include <cstring>

namespace {

// The options of the window itself (quillbox(1) describes them and its environment); every
// other argument goes to Qt.
constexpr const char* kUsage =
    "usage: quillbox [--help | --version] [Qt options such as -platform NAME]\n"
    "Opens the Quillbox window. See quillbox(1) for its environment, and quillbox-cli(1)\n"
    "for the command line.\n";

} // namespace

int main(int argc, char** argv) {
    quillbox::protectProcessMemory();
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("quillbox %s\n", QUILLBOX_VERSION);
            return 0;
        }
    }
    return quillbox::runQuillboxApp(argc, argv);
}
