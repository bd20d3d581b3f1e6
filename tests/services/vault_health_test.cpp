/*
 * Feeds small made-up vaults to VaultHealth::check and compares the findings with the expected
 * entries, kinds and texts. Seed rows become accounts through entry() and seeded(), and idsOf()
 * reduces a report to the entry ids of one kind. The date is passed in, so the results do not
 * depend on the day the tests run. Expected lists are compared in order, which makes the sorting
 * of the report part of what is tested.
 */
#include "services/vault_health.h"

#include "models/item_meta.h"

#include <gtest/gtest.h>

using namespace quillbox;

namespace {

const QDate kToday(2026, 3, 1);
// Tests append a digit to get passwords that are strong but differ from each other, so an entry is
// reported as reused only where a row repeats a value on purpose.
const QString kStrong = QStringLiteral("x7#Kq!vR2m$Lp9@Zt4&Wn");

// The defaults let a row stop after the last field it cares about; the fields are filled by
// position, so their order must not change.
struct Seed {
    QString id;
    std::optional<QString> password;
    std::optional<QString> website = std::nullopt;
    std::optional<QString> totp = std::nullopt;
    std::optional<QString> expires = std::nullopt;
    bool ask = true; // agents must ask, unless a case says otherwise
    bool appOnly = false;
};

// The name is the id in upper case, so a finding about entry "b" calls it "B". `appOnly` overrides
// `ask`, and metadata equal to the default is stored as none at all.
std::shared_ptr<const Account> entry(const Seed& s) {
    ItemMeta meta;
    meta.expires = s.expires;
    meta.ask = s.ask && !s.appOnly;
    meta.appOnly = s.appOnly;
    return std::make_shared<const Account>(
        AccountFields{.id = s.id,
                      .name = s.id.toUpper(),
                      .password = s.password,
                      .totpSecret = s.totp,
                      .website = s.website,
                      .meta = meta.isDefault() ? std::optional<ItemMeta>() : std::optional(meta)});
}

QList<std::shared_ptr<const Account>> seeded(const QList<Seed>& seeds) {
    QList<std::shared_ptr<const Account>> list;
    for (const Seed& s : seeds)
        list << entry(s);
    return list;
}

// Keeps the order of the report, so comparing the result also checks the order.
QStringList idsOf(const HealthReport& report, HealthKind kind) {
    QStringList ids;
    for (const HealthFinding& f : report.of(kind))
        ids << f.entryId;
    return ids;
}

} // namespace

TEST(VaultHealthTest, SeededVaultShowsEachKindOfFindingOnTheRightEntries) {
    const HealthReport report = VaultHealth::check(
        seeded({
            {"shop", kStrong + "1"},
            {"forum", kStrong + "1"}, // the same as shop
            {"mail", kStrong + "2"},
            {"old", kStrong + "3", std::nullopt, std::nullopt, "2026-02-28"},
            {"soon", kStrong + "4", std::nullopt, std::nullopt, "2026-03-31"},
            {"later", kStrong + "5", std::nullopt, std::nullopt, "2026-04-01"},
            {"pin", QStringLiteral("1234")}, // weak
            {"bank", kStrong + "6", "https://www.bank.example/login"},
            {"bank2fa", std::nullopt, "bank.example", "JBSWY3DPEHPK3PXP"},
            {"agentweak", QStringLiteral("abc"), std::nullopt, std::nullopt, std::nullopt, false},
            {"agentsafe", kStrong + "7", std::nullopt, std::nullopt, std::nullopt, false},
            {"never", QStringLiteral("abc"), std::nullopt, std::nullopt, std::nullopt, false, true},
        }),
        kToday);
    // Entries sharing a password stay together and are sorted within their group: "forum" comes
    // before "shop" although it was seeded after it.
    EXPECT_EQ(idsOf(report, HealthKind::reused),
              QStringList({"forum", "shop", "agentweak", "never"}));
    EXPECT_EQ(idsOf(report, HealthKind::expired), QStringList({"old"}));
    EXPECT_EQ(idsOf(report, HealthKind::expiring), QStringList({"soon"}));
    EXPECT_EQ(idsOf(report, HealthKind::missingTwoFactor), QStringList({"bank"}));
    // "agentweak" and "never" share "abc" too: weak and reused, but only one is open to agents.
    EXPECT_EQ(idsOf(report, HealthKind::agentRisk), QStringList({"agentweak"}));
    EXPECT_EQ(idsOf(report, HealthKind::weak), QStringList({"agentweak", "never", "pin"}));

    // The two pairs are told apart, and the kinds come in the report's order.
    QList<int> groups;
    // Collects the group numbers in report order: the first two belong to "forum" and "shop", the
    // last two to "agentweak" and "never".
    for (const HealthFinding& f : report.findings)
        if (f.kind == HealthKind::reused)
            groups << f.group;
    EXPECT_EQ(groups.size(), 4);
    EXPECT_EQ(groups[0], groups[1]);
    EXPECT_NE(groups[1], groups[2]);
    EXPECT_EQ(groups[2], groups[3]);
    EXPECT_EQ(report.findings.first().kind, HealthKind::agentRisk);
}

TEST(VaultHealthTest, FindingsNeverCarryAPassword) {
    const QString secret = QStringLiteral("hunter2hunter2");
    const HealthReport report =
        VaultHealth::check(seeded({{"a", secret},
                                   {"b", secret, "a.example"},
                                   {"c", std::nullopt, "a.example", "JBSWY3DPEHPK3PXP"}}),
                           kToday);
    // Entries "a" and "b" share the secret, so there must be findings; with an empty report the
    // loop below would check nothing.
    ASSERT_FALSE(report.isEmpty());
    for (const HealthFinding& f : report.findings) {
        EXPECT_FALSE(f.detail.contains(secret)) << f.detail.toStdString();
        EXPECT_FALSE(f.entryName.contains(secret));
    }
}

TEST(VaultHealthTest, UnreadableEntriesAndAnEmptyVaultGiveNothing) {
    EXPECT_TRUE(VaultHealth::check({}, kToday).isEmpty());
    // The password "1" is weak, and passing the entry twice would also make it reused. An empty
    // report therefore shows that unreadable entries are skipped by both checks.
    auto broken = std::make_shared<const Account>(
        AccountFields{.id = "x", .name = "X", .password = "1", .unreadable = true});
    EXPECT_TRUE(VaultHealth::check({broken, broken}, kToday).isEmpty());
}

TEST(VaultHealthTest, PasswordUsedBeforeCountsAsReused) {
    const QString other = QStringLiteral("k3$Vq!uR8m#Lp2@Zt9&Wy");
    // The three current passwords differ, so any reused finding below must come from the history
    // passed in.
    const QList<std::shared_ptr<const Account>> entries =
        seeded({{"a", kStrong}, {"b", other}, {"c", QStringLiteral("n5%Hq!tR1m&Lp7@Zx3#Wd")}});
    // Each past password is paired with the id of the entry it belonged to. The id "gone" matches
    // none of the entries, which gives the text for a deleted entry.
    const struct {
        const char* name;
        QList<PastPassword> past;
        QStringList reused;
        QString detail; // of the first reused finding
    } cases[] = {
        {"another entry's old password", {{"b", kStrong}}, {"a"}, "Used before on B"},
        {"its own old password", {{"a", kStrong}}, {"a"}, "Used before on this entry"},
        {"a deleted entry's", {{"gone", other}}, {"b"}, "Used before on a deleted entry"},
        {"history of unrelated values", {{"a", QStringLiteral("something else")}}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const HealthReport report = VaultHealth::check(entries, kToday, c.past);
        EXPECT_EQ(idsOf(report, HealthKind::reused), c.reused);
        if (!c.reused.isEmpty()) {
            // value(0) returns a default finding when the list is empty, so a missing finding
            // fails the comparison and does not read out of range.
            EXPECT_EQ(report.of(HealthKind::reused).value(0).detail, c.detail);
        }
    }
}
