#pragma once

#include <QStringList>

namespace quillbox {

// The folders that may hold the assets (fonts, icons, the word list and their licences), in
// the order they are tried: "assets" beside the program (the Windows layout), then
// share/quillbox/assets beside the program's bin folder (an installed package), then, for a
// program that runs from inside the build tree, the build's own folder. An installed copy
// never reads the build's folder, so what it finds is what was installed.
QStringList assetFolderCandidates();

// The part of it that needs no running application, for tests.
QStringList assetFolderCandidates(const QString& programDir, const QString& buildAssetsDir);

} // namespace quillbox
