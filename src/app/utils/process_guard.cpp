#include "utils/process_guard.h"

#if defined(__linux__)
#include <sys/prctl.h>
#include <sys/resource.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace quillbox {

void protectProcessMemory() {
#if defined(__linux__)
    const rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
#if defined(__GLIBC__)
    // Freed heap blocks are overwritten: the copies of secrets that Qt's own code makes and
    // frees (texts laid out, converted, queued) do not stay readable in freed memory. The
    // allocator keeps a few recently freed small blocks per size in a per-thread cache that it
    // does not overwrite; what this program wipes itself does not depend on it.
    mallopt(M_PERTURB, kFreedByte);
#endif
}

} // namespace quillbox
