#include "utils/asset_paths.h"

#include <gtest/gtest.h>

namespace {

using namespace quillbox;

// Where the assets are looked for: beside the program, then the installed layout beside its
// bin folder; the build's own folder only for programs inside that build tree, so an installed
// or unpacked copy shows what its own layout holds.
TEST(AssetPathsTest, TheBuildsFolderServesOnlyProgramsOfThatBuild) {
    const QString build = QStringLiteral("/work/q/build/assets");
    struct Case {
        const char* programDir;
        QStringList expected;
    };
    const Case cases[] = {
        {"/usr/bin", {"/usr/bin/assets", "/usr/share/quillbox/assets"}},
        {"/tmp/root/usr/bin", {"/tmp/root/usr/bin/assets", "/tmp/root/usr/share/quillbox/assets"}},
        {"/work/q/build/src/runner",
         {"/work/q/build/src/runner/assets", "/work/q/build/src/share/quillbox/assets",
          "/work/q/build/assets"}},
        {"/work/q/build",
         {"/work/q/build/assets", "/work/q/share/quillbox/assets", "/work/q/build/assets"}},
        // another build folder whose name only starts like this one's
        {"/work/q/build-asan/src/cli",
         {"/work/q/build-asan/src/cli/assets", "/work/q/build-asan/src/share/quillbox/assets"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(assetFolderCandidates(QString::fromUtf8(c.programDir), build), c.expected)
            << c.programDir;
}

} // namespace
