/*
 * Looks through the entries held in memory and turns what it finds into one sorted list of
 * findings. The check first gathers facts across all readable entries: which passwords share a
 * digest, which were in use before, and which sites have a setup key. A second pass over the same
 * entries then words the findings from those facts, so the first pass has to be complete before it
 * starts. Passwords are matched through digests of a random key that lives only while they are
 * being made. One entry can give several findings, and a final sort puts them in report order.
 */
#include "services/vault_health.h"

#include <QSet>

#include "models/agent_access.h"
#include "models/item_kind.h"
#include "models/item_meta.h"
#include "utils/password_strength.h"
#include "utils/website.h"

#include <QHash>
#include <QMessageAuthenticationCode>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>
#include <stdexcept>

namespace quillbox {

namespace {

// A key for this one check: the digests are worth nothing once it ends.
class CheckKey {
public:
    // RAND_bytes reports success with exactly 1. Throwing here ends the check before a digest
    // exists, so the caller gets an exception and no report.
    CheckKey() : m_key(32, '\0') {
        if (RAND_bytes(reinterpret_cast<unsigned char*>(m_key.data()), int(m_key.size())) != 1)
            throw std::runtime_error("The secure random source failed");
    }
    // The non-const data() detaches a shared array and would wipe only the new copy, so m_key must
    // stay this object's alone and never be handed out by value.
    ~CheckKey() { OPENSSL_cleanse(m_key.data(), size_t(m_key.size())); }
    // A copy would share the key's buffer, and the wipe in either destructor would then leave the
    // other's bytes in memory.
    CheckKey(const CheckKey&) = delete;
    CheckKey& operator=(const CheckKey&) = delete;
    // Equal passwords give equal digests only under the same CheckKey. The match is on exact UTF-8
    // bytes, so a difference in case alone gives another digest.
    QByteArray digest(const QString& password) const {
        QByteArray bytes = password.toUtf8();
        const QByteArray mac =
            QMessageAuthenticationCode::hash(bytes, m_key, QCryptographicHash::Sha256);
        // This wipes only the UTF-8 copy made above; the caller's QString is untouched.
        OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
        return mac;
    }

private:
    QByteArray m_key;
};

QString others(int n) {
    return n == 1 ? QStringLiteral("1 other entry") : QStringLiteral("%1 other entries").arg(n);
}

} // namespace

QString healthKindName(HealthKind kind) {
    switch (kind) {
    case HealthKind::agentRisk:
        return QStringLiteral("agentRisk");
    case HealthKind::reused:
        return QStringLiteral("reused");
    case HealthKind::weak:
        return QStringLiteral("weak");
    case HealthKind::expired:
        return QStringLiteral("expired");
    case HealthKind::expiring:
        return QStringLiteral("expiring");
    case HealthKind::missingTwoFactor:
        return QStringLiteral("missingTwoFactor");
    }
    // Reached only by a value outside the enum. Without a default branch, a compiler can warn when
    // a new kind has no name here.
    return QString();
}

QString healthKindTitle(HealthKind kind) {
    switch (kind) {
    case HealthKind::agentRisk:
        return QStringLiteral("Open to AI agents");
    case HealthKind::reused:
        return QStringLiteral("Reused passwords");
    case HealthKind::weak:
        return QStringLiteral("Weak passwords");
    case HealthKind::expired:
        return QStringLiteral("Expired");
    case HealthKind::expiring:
        return QStringLiteral("Expiring soon");
    case HealthKind::missingTwoFactor:
        return QStringLiteral("2FA available");
    }
    return QString();
}

int HealthReport::count(HealthKind kind) const {
    return int(std::count_if(findings.cbegin(), findings.cend(),
                             [kind](const HealthFinding& f) { return f.kind == kind; }));
}

// Keeps the order of the findings, so a list taken from a report of check() is still sorted by
// group and then by name.
QList<HealthFinding> HealthReport::of(HealthKind kind) const {
    QList<HealthFinding> list;
    for (const HealthFinding& f : findings)
        if (f.kind == kind)
            list << f;
    return list;
}

QString VaultHealth::siteOf(const Account& entry) {
    const std::optional<QUrl> url = websiteUri(entry.website());
    if (!url)
        return QString();
    QString host = url->host().toLower();
    if (host.startsWith(QLatin1String("www.")))
        host = host.mid(4);
    return host;
}

HealthReport VaultHealth::check(const QList<std::shared_ptr<const Account>>& entries,
                                const QDate& today, const QList<PastPassword>& past) {
    // Null and unreadable entries are dropped first; the indexes used from here on count within
    // this list, not within `entries`.
    QList<std::shared_ptr<const Account>> readable;
    for (const auto& entry : entries)
        if (entry && !entry->isUnreadable())
            readable << entry;

    // Reuse: entries grouped by the keyed digest of their password.
    QHash<QByteArray, QList<int>> byDigest;
    QHash<QByteArray, QSet<QString>> usedBefore;
    // An entry without a password keeps its empty digest, which the steps below read as "in no
    // group".
    QList<QByteArray> digestOf(readable.size());
    {
        // The block ends the key's life as soon as the digests exist. Current and past passwords
        // must both be digested inside it, since digests of two keys never match.
        const CheckKey key;
        for (int i = 0; i < readable.size(); ++i) {
            if (!readable[i]->hasPassword())
                continue;
            digestOf[i] = key.digest(*readable[i]->password());
            byDigest[digestOf[i]].append(i);
        }
        // Passwords of the history that an entry uses again: digest → the ids that had it.
        for (const PastPassword& p : past)
            if (!p.password.isEmpty())
                usedBefore[key.digest(p.password)].insert(p.entryId);
    }
    // Groups are numbered from 1 in entry order. With passwords x, y, x, z, where z is also in the
    // history, x becomes group 1 and z group 2, while y gets none. A past password that no entry
    // uses now gets no number.
    QHash<QByteArray, int> groupOf;
    for (int i = 0; i < readable.size(); ++i) {
        const QByteArray& d = digestOf[i];
        if (!d.isEmpty() && (byDigest.value(d).size() > 1 || usedBefore.contains(d)) &&
            !groupOf.contains(d))
            groupOf.insert(d, int(groupOf.size()) + 1);
    }
    // An id from the history that is not found here is worded as "a deleted entry" below.
    QHash<QString, QString> nameOf;
    for (const auto& entry : readable)
        nameOf.insert(entry->id(), entry->name());
    // Sites that have a setup key somewhere.
    QHash<QString, QString> keyedSite; // site → name of an entry holding a key for it
    // The first entry with a key for a site lends its name. Empty sites are skipped, or entries
    // without a website would all seem to share one.
    for (const auto& entry : readable)
        if (entry->hasTotp())
            if (const QString site = siteOf(*entry); !site.isEmpty() && !keyedSite.contains(site))
                keyedSite.insert(site, entry->name());

    HealthReport report;
    for (int i = 0; i < readable.size(); ++i) {
        const Account& entry = *readable[i];
        const auto add = [&](HealthKind kind, const QString& detail, int group = 0) {
            report.findings.append({kind, entry.id(), entry.name(), detail, group});
        };
        // hasPassword() has to come first, because password() is dereferenced after it.
        const bool weak = entry.hasPassword() &&
                          PasswordStrength::of(*entry.password()) == PasswordStrength::weak;
        const int group = digestOf[i].isEmpty() ? 0 : groupOf.value(digestOf[i]);
        // This finding comes on top of the reused and weak ones below, so one entry can appear
        // under all three.
        if (AgentAccess::of(entry) == AgentAccess::free && (weak || group > 0))
            add(HealthKind::agentRisk,
                weak && group > 0
                    ? QStringLiteral("AI agents may use it without asking; its password is weak "
                                     "and reused")
                : weak ? QStringLiteral("AI agents may use it without asking; its password is weak")
                       : QStringLiteral("AI agents may use it without asking; its password is "
                                        "reused"));
        if (group > 0) {
            // The entry itself is in its group: three alike give "2 other entries", and a lone
            // entry matched only by the history gives 0 and no first half.
            const int alike = int(byDigest.value(digestOf[i]).size()) - 1;
            QString detail =
                alike > 0 ? QStringLiteral("Same password as %1").arg(others(alike)) : QString();
            const QSet<QString> before = usedBefore.value(digestOf[i]);
            if (!before.isEmpty()) {
                QStringList names;
                for (const QString& id : before)
                    names << (id == entry.id()
                                  ? QStringLiteral("this entry")
                                  : nameOf.value(id, QStringLiteral("a deleted entry")));
                // A QSet has no fixed order, so sorting keeps the text the same from run to run.
                // Several deleted entries then shrink to one mention.
                names.sort();
                names.removeDuplicates();
                const QString past =
                    QStringLiteral("used before on %1").arg(names.join(QStringLiteral(", ")));
                // Gives "Same password as 1 other entry; used before on this entry", or "Used
                // before on this entry" when the history is the only match.
                detail = detail.isEmpty() ? past.left(1).toUpper() + past.mid(1)
                                          : detail + QStringLiteral("; ") + past;
            }
            add(HealthKind::reused, detail, group);
        }
        if (weak)
            add(HealthKind::weak, QStringLiteral("Weak password"));
        const std::optional<QString> expires =
            entry.meta() ? entry.meta()->expires : std::optional<QString>();
        if (const auto status = expiryStatus(expires, today)) {
            // Day 0 still counts as expiring, as do days 1 to 30; from day 31 there is no finding.
            if (status->days < 0)
                add(HealthKind::expired, QStringLiteral("Expired on %1").arg(expires->trimmed()));
            else if (status->days <= expiringWithinDays)
                add(HealthKind::expiring, status->note);
        }
        // The entry named can't be this one, as it holds a key and this one has none. It may be of
        // another kind than login.
        if (entry.kind() == ItemKind::login && !entry.hasTotp()) {
            const QString site = siteOf(entry);
            if (!site.isEmpty() && keyedSite.contains(site))
                add(HealthKind::missingTwoFactor,
                    QStringLiteral("%1 offers 2FA: “%2” has a setup key")
                        .arg(site, keyedSite.value(site)));
        }
    }
    // The kinds sort by their place in the enum, so reordering HealthKind reorders the report.
    // Groups keep entries with one password together, and full ties stay in entry order.
    std::stable_sort(report.findings.begin(), report.findings.end(),
                     [](const HealthFinding& a, const HealthFinding& b) {
                         if (a.kind != b.kind)
                             return int(a.kind) < int(b.kind);
                         if (a.group != b.group)
                             return a.group < b.group;
                         return QString::localeAwareCompare(a.entryName, b.entryName) < 0;
                     });
    return report;
}

} // namespace quillbox
