#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

namespace quillbox {

// One licence as the app's licence page shows it.
struct LicenseEntry {
    QStringList packages;
    QStringList paragraphs;
};

// The licences of what the app ships, gathered from sources that are asked only when the
// licence page opens.
class LicenseRegistry {
public:
    using Source = std::function<QList<LicenseEntry>()>;
    static void addSource(Source source);
    static QList<LicenseEntry> collect();
    static int sourceCount();
    static void resetForTests();
};

// Adds one source with three entries, one per font family (Inter, Plus Jakarta Sans,
// JetBrains Mono), each read as text from the assets folder.
void registerFontLicenses();
// The passphrase generator's word list, copied with its licence by the set-up.
void registerWordListLicense();

} // namespace quillbox
