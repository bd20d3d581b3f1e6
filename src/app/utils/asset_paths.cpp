/*
 * Lists candidate asset folders as cleaned paths without checking that they exist; the overload
 * without arguments gathers the inputs for the other.
 */
#include "utils/asset_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace quillbox {

QStringList assetFolderCandidates(const QString& programDir, const QString& buildAssetsDir) {
    QStringList candidates;
    if (!programDir.isEmpty())
        candidates << QDir::cleanPath(programDir + QStringLiteral("/assets"))
                   << QDir::cleanPath(programDir + QStringLiteral("/../share/quillbox/assets"));
    if (!buildAssetsDir.isEmpty()) {
        const QString buildDir = QFileInfo(QDir::cleanPath(buildAssetsDir)).path();
        const QString program = QDir::cleanPath(programDir);
        // The added slash keeps siblings out: for /b/app/assets, buildDir is /b/app, so /b/app/bin
        // passes but /b/app2 does not.
        if (program == buildDir || program.startsWith(buildDir + QLatin1Char('/')))
            candidates << QDir::cleanPath(buildAssetsDir);
    }
    return candidates;
}

QStringList assetFolderCandidates() {
    // applicationDirPath() needs an application object; without one the path stays empty and both
    // program-relative candidates are skipped.
    const QString programDir =
        QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
#ifdef QUILLBOX_ASSETS_DIR
    return assetFolderCandidates(programDir, QStringLiteral(QUILLBOX_ASSETS_DIR));
#else
    return assetFolderCandidates(programDir, QString());
#endif
}

} // namespace quillbox
