/*
 * On Linux, sets the core file size limit to zero and marks the process not dumpable; elsewhere
 * does nothing.
 */
#include "utils/process_guard.h"

#if defined(__linux__)
#include <sys/prctl.h>
#include <sys/resource.h>
#endif

namespace quillbox {

void protectProcessMemory() {
#if defined(__linux__)
    const rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
}

} // namespace quillbox
