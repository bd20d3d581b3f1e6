#include "ui/app/run_quillbox_app.h"

int main(int argc, char** argv) {
    return quillbox::runQuillboxApp(argc, argv);
}
