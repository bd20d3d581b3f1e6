#include "services/vault_files.h"

#include "models/errors.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

namespace quillbox {

QString readUtf8File(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(QStringLiteral("Cannot open the file: %1").arg(file.errorString()));
    // Read one byte more than allowed: a file that grows while it is read is caught too.
    const QByteArray bytes = file.read(kMaxTextFileBytes + 1);
    if (bytes.size() > kMaxTextFileBytes)
        throw FileError(QStringLiteral("The file is larger than %1 MiB")
                            .arg(kMaxTextFileBytes / (1024 * 1024)));
    if (file.error() != QFileDevice::NoError)
        throw FileError(QStringLiteral("Cannot read the file: %1").arg(file.errorString()));
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw FormatError(QStringLiteral("The file is not valid UTF-8"));
    return text;
}

void writePrivateFile(const QString& path, const QString& text) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw FileError(QStringLiteral("Cannot create the file: %1").arg(file.errorString()));
    // Private before the first byte: the temporary file would otherwise take the mode of an
    // earlier file of that name, or the umask's.
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        file.cancelWriting();
        throw FileError(QStringLiteral("Cannot make the file private"));
    }
    const QByteArray bytes = text.toUtf8();
    if (file.write(bytes) != bytes.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        throw FileError(QStringLiteral("Cannot write the file: %1").arg(reason));
    }
    if (!file.commit())
        throw FileError(QStringLiteral("Cannot write the file: %1").arg(file.errorString()));
}

} // namespace quillbox
