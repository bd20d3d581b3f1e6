#include "utils/process_guard.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// What the programs call first thing, run in a child process so this one stays readable: the
// child reports whether it is dumpable and its core limit.
TEST(ProcessGuardTest, TheProtectedProcessIsNotDumpableAndWritesNoCore) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(fds[0]);
        quillbox::protectProcessMemory();
        rlimit core{};
        getrlimit(RLIMIT_CORE, &core);
        const int report[3] = {prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), int(core.rlim_cur),
                               int(core.rlim_max)};
        const ssize_t written = write(fds[1], report, sizeof report);
        _exit(written == ssize_t(sizeof report) ? 0 : 1);
    }
    close(fds[1]);
    int report[3] = {-1, -1, -1};
    const ssize_t got = read(fds[0], report, sizeof report);
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_EQ(got, ssize_t(sizeof report));
    EXPECT_EQ(report[0], 0); // not dumpable
    EXPECT_EQ(report[1], 0);
    EXPECT_EQ(report[2], 0);
    EXPECT_EQ(prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 1); // this process is left as it was
}
