/*
 * Keeps one clock for the whole process, created on first use.
 */
#include "utils/clock.h"

namespace quillbox {

Clock& Clock::system() {
    static Clock clock;
    return clock;
}

} // namespace quillbox
