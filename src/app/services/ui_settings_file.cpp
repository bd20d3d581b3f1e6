/*
 * Reads and rewrites one JSON object on disk. Both entry points take the same lock and then go
 * through readUnlocked, so an update's read, change and replacement form one step for the threads
 * of this process.
 */
#include "services/ui_settings_file.h"

#include "models/json_reader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QSaveFile>

namespace quillbox::UiSettingsFile {

namespace {
QMutex& fileLock() {
    static QMutex lock;
    return lock;
}

Json readUnlocked(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Json::object();
    const QByteArray bytes = file.readAll();
    std::optional<Json> json;
    try {
        json = decodeJson(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    } catch (const JsonLimitError&) {
    }
    if (!json || !json->is_object())
        return Json::object();
    return std::move(*json);
}
} // namespace

Json read(const QString& path) {
    QMutexLocker locker(&fileLock());
    return readUnlocked(path);
}

QString update(const QString& path, const std::function<void(Json&)>& change) {
    QMutexLocker locker(&fileLock());
    try {
        Json object = readUnlocked(path);
        // Runs with the lock held, and the lock is not recursive: a change that called read or
        // update would wait for itself.
        change(object);
        const QString dir = QFileInfo(path).absolutePath();
        if (!QDir().mkpath(dir))
            return QStringLiteral("cannot create %1").arg(dir);
        // The text goes to a temporary file that commit() puts in place of the old one, so an
        // early return leaves the old settings whole.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return file.errorString();
        const std::string text = object.dump(2);
        if (file.write(text.data(), qint64(text.size())) != qint64(text.size()))
            return file.errorString();
        if (!file.commit())
            return file.errorString();
        return QString();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
}

} // namespace quillbox::UiSettingsFile
