#pragma once

#include "models/account.h"

#include <QDate>
#include <QList>
#include <QString>
#include <memory>

namespace quillbox {

// What the vault health check finds, in the order the report shows them.
enum class HealthKind { agentRisk, reused, weak, expired, expiring, missingTwoFactor };

QString healthKindName(HealthKind kind); // "agentRisk", "reused", … (the JSON of the command line)
QString healthKindTitle(HealthKind kind); // "Used by AI agents", "Reused passwords", …

// One finding about one entry. It names the entry and why; never a password.
struct HealthFinding {
    HealthKind kind = HealthKind::weak;
    QString entryId;
    QString entryName;
    QString detail;
    // Entries that share one password share a group number (reused findings only; from 1).
    int group = 0;
    bool operator==(const HealthFinding&) const = default;
};

struct HealthReport {
    QList<HealthFinding> findings;
    bool isEmpty() const { return findings.isEmpty(); }
    int count(HealthKind kind) const;
    QList<HealthFinding> of(HealthKind kind) const;
};

// The vault health check, over the entries held in memory:
// - weak: a password the strength meter rates weak;
// - reused: the same password on several entries, or one an entry had before, compared through
// keyed digests made for
//   this check only (the passwords themselves are never put side by side or shown);
// - expired, or expiring within 30 days (the entry's expiry date);
// - a login without 2FA whose website has a setup key on another entry;
// - an entry AI agents may use without asking whose password is weak or reused.
// Unreadable entries are left out.
// A password an entry had before (the password history).
struct PastPassword {
    QString entryId;
    QString password;
    bool operator==(const PastPassword&) const = default;
};

class VaultHealth {
public:
    static constexpr int expiringWithinDays = 30;

    // `past`: the replaced passwords of the history. A password that an entry (this one or
    // another) had before counts as reused too.
    static HealthReport check(const QList<std::shared_ptr<const Account>>& entries,
                              const QDate& today, const QList<PastPassword>& past = {});
    // The website's host without "www.", lower case; empty when there is none.
    static QString siteOf(const Account& entry);
};

} // namespace quillbox
