/*
 * Collects licence texts on demand. Registering only stores a callback in a list guarded by a
 * mutex; files are read when collect() runs the callbacks, in the order they were added. Nothing
 * is cached, so each collect() reads the files again.
 */
#include "ui/app/font_licenses.h"

#include "ui/core/theme/app_theme.h"

#include <QFile>
#include <QLoggingCategory>
#include <QMutex>

namespace quillbox {

namespace {
Q_LOGGING_CATEGORY(lc, "FontLicenses")

QMutex g_mutex;
// A function-local static is built on first use, so a source can be added during static
// initialisation too. Callers must hold g_mutex while they use the reference.
QList<LicenseRegistry::Source>& sources() {
    static QList<LicenseRegistry::Source> list;
    return list;
}

// The licence text of a family: the file the fonts' own folder names, else the one the
// set-up copied from the font's package.
QStringList licenseParagraphs(const QStringList& candidates) {
    const QString dir = AppTheme::assetsDir();
    for (const QString& candidate : candidates) {
        QFile file(dir + QLatin1Char('/') + candidate);
        // The first file that opens wins: for Inter, OFL-inter.txt, then fonts-inter.txt. Each
        // line becomes one paragraph and blank lines stay as empty strings, so "a\n\nb" gives
        // three.
        if (file.open(QIODevice::ReadOnly))
            return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    }
    // first() needs a non-empty list, so each caller must name at least one file. The entry is
    // still listed, with no paragraphs.
    qCWarning(lc) << "No licence text for" << candidates.first();
    return {};
}
} // namespace

void LicenseRegistry::addSource(Source source) {
    QMutexLocker lock(&g_mutex);
    sources().append(std::move(source));
}

QList<LicenseEntry> LicenseRegistry::collect() {
    QList<Source> copy;
    {
        // The lock covers only the copy. QMutex is not recursive, so a source that called back
        // into the registry while it was held would deadlock.
        QMutexLocker lock(&g_mutex);
        copy = sources();
    }
    QList<LicenseEntry> entries;
    for (const Source& source : copy)
        entries += source();
    return entries;
}

int LicenseRegistry::sourceCount() {
    QMutexLocker lock(&g_mutex);
    return int(sources().size());
}

void LicenseRegistry::resetForTests() {
    QMutexLocker lock(&g_mutex);
    sources().clear();
}

// There is no check for duplicates: calling this twice lists each font twice.
void registerFontLicenses() {
    LicenseRegistry::addSource([]() {
        const struct {
            const char* family;
            QStringList files;
        } fonts[] = {
            {"Inter",
             {QStringLiteral("fonts/licenses/OFL-inter.txt"),
              QStringLiteral("licenses/fonts-inter.txt")}},
            {"Plus Jakarta Sans",
             {QStringLiteral("fonts/licenses/OFL-plusjakartasans.txt"),
              QStringLiteral("licenses/plus-jakarta-sans.txt")}},
            {"JetBrains Mono",
             {QStringLiteral("fonts/licenses/OFL-jetbrainsmono.txt"),
              QStringLiteral("licenses/fonts-jetbrains-mono.txt")}},
        };
        QList<LicenseEntry> entries;
        for (const auto& font : fonts)
            entries.append({{QString::fromLatin1(font.family)}, licenseParagraphs(font.files)});
        return entries;
    });
}

void registerWordListLicense() {
    LicenseRegistry::addSource([]() {
        return QList<LicenseEntry>{{{QStringLiteral("EFF long word list")},
                                    licenseParagraphs({QStringLiteral("licenses/diceware.txt")})}};
    });
}

} // namespace quillbox
