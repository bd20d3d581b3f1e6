#include "cli.h"

int main(int argc, char** argv) {
    return quillbox::cli::run(argc, argv);
}
