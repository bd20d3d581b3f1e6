// The entries the database benches fill their vaults with: about 1.1 KB each once stored, as
// real vaults hold them, inserted with the statement and the values a save uses.
#pragma once

#include "services/account_row.h"
#include "services/mysql_service.h"
#include "support/run_task.h"

#include <QRandomGenerator>
#include <QUuid>
#include <algorithm>

namespace quillbox::bench {

inline QString letters(QRandomGenerator& rng, int n, char16_t first = u'a', int range = 26) {
    QString s(n, Qt::Uninitialized);
    for (int i = 0; i < n; ++i)
        s[i] = QChar(char16_t(first + rng.bounded(range)));
    return s;
}

inline QString sentence(QRandomGenerator& rng, int length) {
    QString s;
    while (s.size() < length)
        s += letters(rng, 2 + int(rng.bounded(8))) + u' ';
    return s.left(length);
}

// An entry of the size real vaults hold: about 1.1 KB once stored, with a long note, and
// two-factor keys, security questions, backup codes and metadata on a share of the entries.
inline Account realistic(int i, QRandomGenerator& rng) {
    static const QStringList folders{"Work", "Home", "Banking", "Shopping", "Social", "Travel"};
    AccountFields f;
    f.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    f.name = QStringLiteral("Site %1 %2").arg(i).arg(letters(rng, 8));
    f.username = letters(rng, 10);
    f.email = letters(rng, 9) + QStringLiteral("@example.org");
    f.password = letters(rng, 20, u'!', 90);
    f.website = QStringLiteral("https://www.%1.com/login").arg(letters(rng, 10));
    f.notes = sentence(rng, 520);
    if (i % 3 == 0)
        f.totpSecret = letters(rng, 32, u'A', 26);
    if (i % 4 != 3)
        f.category = folders[i % folders.size()];
    if (i % 4 == 0)
        f.securityQuestions = {{sentence(rng, 30), letters(rng, 12)},
                               {sentence(rng, 30), letters(rng, 12)}};
    if (i % 5 == 0) {
        RecoveryCodes codes;
        codes.site = *f.website;
        for (int c = 0; c < 8; ++c)
            codes.codes.append(RecoveryCode{.code = letters(rng, 4) + u' ' + letters(rng, 4)});
        f.recoveryCodes = codes;
    }
    if (i % 7 == 0)
        f.meta = ItemMeta{.kind = ItemKind::apiKey, .expires = QStringLiteral("2030-01-01")};
    f.isFavorite = i % 11 == 0;
    f.createdAt = QDateTime::currentDateTimeUtc().addSecs(-i * 60);
    f.updatedAt = f.createdAt;
    return Account(std::move(f));
}

// Inserts the entries with the statement and the values a save uses, in bulk batches small
// enough for one packet each.
inline void seed(MySQLService& service, int entries) {
    QRandomGenerator rng(20250301);
    constexpr int kChunk = 5000;
    for (int start = 0; start < entries; start += kChunk) {
        QList<QList<QVariant>> rows;
        for (int i = start; i < std::min(entries, start + kChunk); ++i)
            rows.append(accountRow::values(realistic(i, rng), *service.userId(),
                                           service.encryption(), service.vaultKey()));
        test::runTask(service.connection().executeBatch(accountRow::saveStatement(), rows)).get();
    }
}

} // namespace quillbox::bench
