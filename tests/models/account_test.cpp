/*
 * Pins down how an account entry behaves: what it derives from its door code and metadata, which
 * JSON it writes, how copies and merges treat its fields, and how typed texts are cleaned before a
 * save. Entries are built from a field aggregate and read back through accessors, so a test names
 * only the fields it cares about and leaves the rest at their defaults. The merge tests derive an
 * edited and a current variant from one opened entry and pass all three to mergeEdits with a fixed
 * clock, so an assertion shows which side a value came from.
 */
#include "models/account.h"
#include "models/account_edits.h"
#include "models/errors.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

using namespace quillbox;

namespace {

// One stamp in local time and one in UTC: JSON writes the first without a suffix and the second
// with a trailing Z.
const QDateTime kCreated(QDate(2025, 3, 1), QTime(10, 20, 30, 123), Qt::LocalTime);
// The 5 ms show the padding of the fraction to three digits, as .005.
const QDateTime kUpdated(QDate(2025, 3, 2), QTime(8, 0, 0, 5), Qt::UTC);

// Walks the object in its own order without sorting, so a comparison with the result checks the
// order of the keys as well as their names.
QStringList keysOf(const Json& object) {
    QStringList keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys << QString::fromStdString(it.key());
    return keys;
}

// Goes through withAdded, so blank texts and texts that differ only in case, spaces or hyphens
// would be dropped. Pass distinct texts where a test counts on the number of codes.
RecoveryCodes codes(QStringList texts) {
    return RecoveryCodes{.site = "example.com"}.withAdded(texts);
}

} // namespace

// Metadata equal to the default is held as no metadata, both at construction and through setMeta,
// and toJson then leaves out itemMeta.
TEST(AccountTest, DefaultMetadataIsNeverHeld) {
    Account plain({.id = "1", .name = "n", .meta = ItemMeta{}});
    EXPECT_FALSE(plain.meta().has_value());
    EXPECT_FALSE(plain.toJson().contains("itemMeta"));
    // The kind login is also what an entry without metadata reports, so this value still equals
    // the default and is dropped. The update time is taken all the same.
    plain.setMeta(ItemMeta{}.copyWith({.kind = ItemKind::login}), kUpdated);
    EXPECT_FALSE(plain.meta().has_value());
    EXPECT_EQ(plain.updatedAt(), kUpdated);

    // One unknown key is enough to make the metadata differ from the default. Dropping it here
    // would lose the key at the next write.
    ItemMeta withUnknownKey;
    withUnknownKey.extra["pinned"] = true;
    EXPECT_TRUE(Account({.id = "1", .name = "n", .meta = withUnknownKey}).meta().has_value());
}

// A door code decides alone: the kind is doorCode, app-only is true and ask-first false. Without
// one the metadata decides, and appOnly there suppresses ask. With neither, the entry is a login
// with both flags false.
TEST(AccountTest, DerivedAccessFollowsDoorCodeThenMetadata) {
    // Used twice: alone it makes the entry ask-first, and beside a door code neither its kind nor
    // its ask may come through.
    const ItemMeta askingWifi{.kind = ItemKind::wifi, .ask = true};
    // Both flags are stored as true, yet askFirst must read false, because appOnly is the stricter
    // of the two.
    const ItemMeta both{.kind = ItemKind::note, .appOnly = true, .ask = true};
    struct Case {
        const char* name;
        std::optional<DoorCode> door;
        std::optional<ItemMeta> meta;
        ItemKind kind;
        bool appOnly;
        bool askFirst;
    } cases[] = {
        {"plain", std::nullopt, std::nullopt, ItemKind::login, false, false},
        {"asking wifi", std::nullopt, askingWifi, ItemKind::wifi, false, true},
        {"app-only wins over ask", std::nullopt, both, ItemKind::note, true, false},
        {"door code overrides metadata", DoorCode{.door = "Gate"}, askingWifi, ItemKind::doorCode,
         true, false},
    };
    for (const Case& c : cases) {
        const Account a({.id = "1", .name = "n", .doorCode = c.door, .meta = c.meta});
        // The case name goes into the message because the same assertion runs for each row.
        EXPECT_EQ(a.kind(), c.kind) << c.name;
        EXPECT_EQ(a.appOnly(), c.appOnly) << c.name;
        EXPECT_EQ(a.askFirst(), c.askFirst) << c.name;
    }
}

TEST(AccountTest, JsonHasSeventeenFixedKeysThenOptionalOnes) {
    // The password is empty rather than unset, and the recovery codes name a site but hold no
    // code. The first is still written as an empty text, the second is left out as if it were
    // absent.
    const Account bare({.id = "id-1",
                        .name = "GitHub",
                        .password = "",
                        .createdAt = kCreated,
                        .updatedAt = kUpdated,
                        .securityQuestions = {},
                        .recoveryCodes = RecoveryCodes{.site = "empty"}});
    const Json json = bare.toJson();
    // Compares the whole list, so a missing, added or moved key fails, and so would an empty
    // question list or code set that got written.
    EXPECT_EQ(keysOf(json),
              QStringList({"id", "name", "username", "email", "password", "totpSecret", "issuer",
                           "website", "notes", "totpDigits", "totpPeriod", "createdAt", "updatedAt",
                           "category", "isFavorite", "lastCopied", "icon"}));
    // An unset text is written as null and an empty one as "", so the two stay distinct in the
    // JSON.
    EXPECT_TRUE(json["username"].is_null());
    EXPECT_EQ(json["password"], "");
    // Neither number was given above: 6 digits and 30 seconds are the defaults.
    EXPECT_EQ(json["totpDigits"], 6);
    EXPECT_EQ(json["totpPeriod"], 30);
    EXPECT_EQ(json["createdAt"], "2025-03-01T10:20:30.123");
    EXPECT_EQ(json["updatedAt"], "2025-03-02T08:00:00.005Z");
    EXPECT_EQ(json["isFavorite"], false);
    EXPECT_TRUE(json["lastCopied"].is_null());
    // The empty text counts as no password here, although the JSON keeps it.
    EXPECT_FALSE(bare.hasPassword());

    const Account full({.id = "id-2",
                        .name = "Door",
                        .lastCopied = kUpdated,
                        .securityQuestions = {{"Pet?", "Rex"}},
                        .recoveryCodes = codes({"aaaa"}),
                        .doorCode = DoorCode{.door = "Front"},
                        .meta = ItemMeta{.expires = "2030-01-01"}});
    const Json fullJson = full.toJson();
    // Skips the 17 fixed keys checked above and leaves the optional ones in the order they are
    // written.
    EXPECT_EQ(keysOf(fullJson).mid(17),
              QStringList({"securityQuestions", "recoveryCodes", "doorCode", "itemMeta"}));
    EXPECT_EQ(fullJson["lastCopied"], "2025-03-02T08:00:00.005Z");
    EXPECT_EQ(encodeJson(fullJson["securityQuestions"]), R"([{"question":"Pet?","answer":"Rex"}])");
    // Members still at their defaults are left out, so of the whole metadata only the expiry
    // appears.
    EXPECT_EQ(encodeJson(fullJson["itemMeta"]), R"({"expires":"2030-01-01"})");
}

// copyWith replaces the members it is given and keeps the others. An unset optional therefore
// means "keep", and removing the recovery codes takes the explicit marker givenAbsent.
TEST(AccountTest, CopyWithKeepsOrRemovesCodesAndStampsUpdate) {
    // Later than kCreated, so a stamped update time can be told from a copied one.
    FixedClock clock(QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::LocalTime));
    const Account a({.id = "1",
                     .name = "n",
                     .createdAt = kCreated,
                     .updatedAt = kCreated,
                     .isFavorite = true,
                     .recoveryCodes = codes({"aaaa", "bbbb"})});
    // Only the digit count is given; the update time changes as well, because copyWith takes it
    // from the clock.
    const Account kept = a.copyWith({.totpDigits = 8}, clock);
    EXPECT_EQ(kept.recoveryCodes(), a.recoveryCodes());
    EXPECT_EQ(kept.totpDigits(), 8);
    EXPECT_EQ(kept.createdAt(), kCreated);
    EXPECT_EQ(kept.updatedAt(), clock.now());
    EXPECT_TRUE(kept.isFavorite());

    // No fixed clock is passed here, so the update time is not checked.
    const Account removed = a.copyWith({.id = "2", .recoveryCodes = givenAbsent<RecoveryCodes>()});
    EXPECT_FALSE(removed.recoveryCodes().has_value());
    EXPECT_EQ(removed.id(), "2");
    // copyWith returns a new entry, and the one it was called on keeps its id.
    EXPECT_EQ(a.id(), "1");
}

// The text form shows id, name and username, leaves the password out and reduces the TOTP secret
// to a yes or no. An empty secret counts as none, so the second entry says false.
TEST(AccountTest, TextFormNamesNoSecret) {
    const Account a({.id = "7", .name = "Bank", .password = "hunter2", .totpSecret = "JBSWY3DP"});
    EXPECT_EQ(a.toString(), "Account(id: 7, name: Bank, username: null, hasTOTP: true)");
    const Account b({.id = "8", .name = "Mail", .username = "ann", .totpSecret = ""});
    EXPECT_EQ(b.toString(), "Account(id: 8, name: Mail, username: ann, hasTOTP: false)");
    EXPECT_EQ(AccountDeletedException().message(), "This account no longer exists.");
}

// A dropped entry wipes the secrets only it holds: copies (a screen's, an editor's fields, a
// bookkeeping copy) keep theirs, whichever of them goes first.
TEST(AccountTest, DroppingOneHolderNeverWipesTheSecretsAnotherStillHolds) {
    // value(0) gives a default element when the list is empty, so a lost question or code shows up
    // as an empty text in the comparison instead of an access out of range.
    const auto secretsOf = [](const Account& a) {
        return QStringList{a.password().value_or(""), a.totpSecret().value_or(""),
                           a.notes().value_or(""), a.securityQuestions().value(0).answer,
                           a.recoveryCodes() ? a.recoveryCodes()->codes.value(0).code : ""};
    };
    // Texts made at run time, as read from a row (a literal lives in read-only data).
    const auto made = [](const char* text) { return QString::fromLatin1(text).repeated(1); };
    // These texts have buffers of their own, apart from those the entries hold, so wiping an
    // entry's text cannot change the expected values along with it.
    const QStringList expected{"pw-1", "JBSWY3DP", "the notes", "Rex", "a1b2-c3d4"};
    // Held by pointer so that the test decides when it ends: reset() destroys it below while
    // another holder is still alive.
    auto original = std::make_unique<Account>(AccountFields{
        .id = "1",
        .name = "Bank",
        .password = made("pw-1"),
        .totpSecret = made("JBSWY3DP"),
        .notes = made("the notes"),
        .securityQuestions = {{made("Pet?"), made("Rex")}},
        .recoveryCodes = codes({made("a1b2-c3d4")}),
    });
    {
        // A copy, an assigned entry and one rebuilt from fields() all end at the closing brace,
        // and the original must come through that with its texts intact.
        const Account copy = *original;
        Account assigned({.id = "2", .name = "Other"});
        assigned = copy;
        const Account rebuilt(copy.fields());
        EXPECT_EQ(rebuilt, copy);
    }
    EXPECT_EQ(secretsOf(*original), expected);
    // Now the other way round: the copy outlives the entry it was taken from.
    const Account survivor = *original;
    original.reset();
    EXPECT_EQ(secretsOf(survivor), expected);
}

// Sets up a three-way merge: opened is the common base, edited the editor's result and current
// what is stored by now. All of them start from openedFields, so a side that changes nothing
// equals the base. A field the editor changed against the base comes from edited, another one from
// current; bookkeeping fields come from current in either case.
class AccountMergeTest : public testing::Test {
protected:
    // Later than kCreated, so the merged update time is recognizable as the clock's.
    FixedClock clock{QDateTime(QDate(2026, 5, 5), QTime(9, 0), Qt::LocalTime)};
    // The entry as the editor opened it.
    AccountFields openedFields{.id = "id",
                               .name = "Mail",
                               .username = "ann",
                               .password = "old",
                               .notes = "first",
                               .createdAt = kCreated,
                               .updatedAt = kCreated,
                               .securityQuestions = {{"Pet?", "Rex"}},
                               .meta = ItemMeta{.kind = ItemKind::device}};

    Account opened() const { return Account(openedFields); }
    // The same entry as another device changed it meanwhile.
    Account current(std::function<void(AccountFields&)> change) const {
        // Works on a copy, so a test can ask for several variants and each starts from the same
        // base.
        AccountFields f = openedFields;
        change(f);
        return Account(f);
    }
    // Built just like current. The separate name shows which argument of mergeEdits the result is
    // meant for, since swapping the two changes who wins.
    Account edited(std::function<void(AccountFields&)> change) const {
        AccountFields f = openedFields;
        change(f);
        return Account(f);
    }
};

TEST_F(AccountMergeTest, ChangesOnBothSidesToDifferentFieldsAreBothKept) {
    // The arguments are edited, current, opened and clock. The password differs from the base only
    // in the first and is taken from there; notes and metadata differ only in the second and are
    // taken from that.
    const Account merged = Account::mergeEdits(
        edited([](AccountFields& f) { f.password = "new"; }), current([](AccountFields& f) {
            f.notes = "changed elsewhere";
            f.meta = ItemMeta{.kind = ItemKind::device, .appOnly = true};
        }),
        opened(), clock);
    EXPECT_EQ(merged.password(), QString("new"));
    EXPECT_EQ(merged.notes(), QString("changed elsewhere"));
    EXPECT_TRUE(merged.appOnly());
    // Both sides still carry kCreated as their update time, so this value can only come from the
    // clock.
    EXPECT_EQ(merged.updatedAt(), clock.now());
    EXPECT_EQ(merged.createdAt(), kCreated);
}

// Taking the metadata whole from one side would lose either the new expiry or the access flag.
// Each member is therefore compared with the opened one by itself.
TEST_F(AccountMergeTest, MetadataMergesMemberByMember) {
    // Here the editor sets an expiry; elsewhere the entry became app-only, then ask-first, and
    // picked up a member this version does not know.
    struct Case {
        const char* name;
        ItemMeta elsewhere;
        bool appOnly;
        bool askFirst;
    };
    const Case cases[] = {
        {"app-only", ItemMeta{.kind = ItemKind::device, .appOnly = true}, true, false},
        {"ask-first", ItemMeta{.kind = ItemKind::device, .ask = true}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ItemMeta elsewhere = c.elsewhere;
        // Set for both rows: a member the editor knows nothing of has to pass through from the
        // current side.
        elsewhere.extra = Json::object({{"future", 1}});
        const Account merged = Account::mergeEdits(
            edited([](AccountFields& f) {
                // The kind repeats the opened one. Left out, it would be the default login and
                // count as a change made by the editor.
                f.meta = ItemMeta{.kind = ItemKind::device, .expires = "2027-01-01"};
            }),
            current([&](AccountFields& f) { f.meta = elsewhere; }), opened(), clock);
        // Has to stop the test on failure, as the checks below dereference the optional.
        ASSERT_TRUE(merged.meta());
        EXPECT_EQ(merged.meta()->expires, QString("2027-01-01"));
        EXPECT_EQ(merged.appOnly(), c.appOnly);
        EXPECT_EQ(merged.askFirst(), c.askFirst);
        EXPECT_EQ(merged.meta()->extra, Json::object({{"future", 1}}));
    }
    // A member the editor did change wins: here the editor clears ask-first.
    const Account cleared = Account::mergeEdits(
        edited([](AccountFields& f) { f.meta = ItemMeta{.kind = ItemKind::device}; }),
        current([](AccountFields& f) {
            f.meta = ItemMeta{.kind = ItemKind::device, .expires = "2030-01-01", .ask = true};
        }),
        Account([&] {
            // The base asks first here, so the edited entry without ask is a change from true to
            // false and wins. The expiry differs from the base only in the current entry and is
            // taken from there.
            AccountFields f = openedFields;
            f.meta = ItemMeta{.kind = ItemKind::device, .ask = true};
            return f;
        }()),
        clock);
    ASSERT_TRUE(cleared.meta());
    EXPECT_FALSE(cleared.askFirst());
    EXPECT_EQ(cleared.meta()->expires, QString("2030-01-01"));
}

// Where both sides changed the same field, the editor's value wins, even if that value is
// "nothing".
TEST_F(AccountMergeTest, TouchedFieldWinsOverChangeElsewhere) {
    const Account merged =
        Account::mergeEdits(edited([](AccountFields& f) {
                                f.notes = "mine";
                                // Clearing counts as a change: ann became unset, and that beats
                                // the bob set elsewhere.
                                f.username.reset();
                                // The opened question and this one make the two asserted below;
                                // the clearing elsewhere removes neither.
                                f.securityQuestions.append(SecurityQuestion{"City?", "Oslo"});
                            }),
                            current([](AccountFields& f) {
                                f.notes = "theirs";
                                f.username = "bob";
                                f.securityQuestions.clear();
                            }),
                            opened(), clock);
    EXPECT_EQ(merged.notes(), QString("mine"));
    EXPECT_FALSE(merged.username().has_value());
    EXPECT_EQ(merged.securityQuestions().size(), 2);
}

// These fields are not part of an edit. Even where the edited entry differs from the opened one,
// the merged entry keeps the current value.
TEST_F(AccountMergeTest, BookkeepingFieldsAlwaysComeFromCurrent) {
    const QDateTime copiedHere(QDate(2026, 1, 1), QTime(1, 1), Qt::LocalTime);
    const QDateTime copiedThere(QDate(2026, 2, 2), QTime(2, 2), Qt::LocalTime);
    const Account merged = Account::mergeEdits(edited([&](AccountFields& f) {
                                                   f.id = "other";
                                                   f.isFavorite = true;
                                                   f.icon = "aGVyZQ==";
                                                   f.lastCopied = copiedHere;
                                                   // Only the editor changes the TOTP numbers. The
                                                   // current entry still has 6 and 30, and those win
                                                   // over 8 and 60.
                                                   f.totpDigits = 8;
                                                   f.totpPeriod = 60;
                                                   f.createdAt = copiedHere;
                                               }),
                                               current([&](AccountFields& f) {
                                                   f.icon = "dGhlcmU=";
                                                   f.lastCopied = copiedThere;
                                               }),
                                               opened(), clock);
    EXPECT_EQ(merged.id(), "id");
    EXPECT_FALSE(merged.isFavorite());
    EXPECT_EQ(merged.icon(), QString("dGhlcmU="));
    EXPECT_EQ(merged.lastCopied(), copiedThere);
    EXPECT_EQ(merged.totpDigits(), 6);
    EXPECT_EQ(merged.totpPeriod(), 30);
    EXPECT_EQ(merged.createdAt(), kCreated);
}

// Names, addresses and other plain texts are trimmed, and blank ones become unset. Passwords and
// answers stay as typed, since a space there can be part of the secret. The favorite flag and the
// icon come out at their defaults; mergeEdits takes both from the current entry anyway.
TEST(AccountEditsTest, NormalizedForSaveTrimsTextsButNeverPasswords) {
    const Account typed({.id = "id",
                         .name = "  Mail ",
                         .username = "  ann ",
                         .email = "   ",
                         .password = "  pass word ",
                         .website = "\texample.com\n",
                         .notes = "",
                         .totpDigits = 8,
                         .createdAt = kCreated,
                         .category = "  Work ",
                         .isFavorite = true,
                         .icon = "aWNvbg==",
                         .securityQuestions = {{"  Pet? ", " Rex "}, {"   ", ""}, {"", " "}},
                         .recoveryCodes = RecoveryCodes{.site = "no codes"}});
    const Account saved = normalizedForSave(typed);
    EXPECT_EQ(saved.id(), "id");
    EXPECT_EQ(saved.name(), "Mail");
    EXPECT_EQ(saved.username(), QString("ann"));
    EXPECT_FALSE(saved.email().has_value());
    EXPECT_EQ(saved.password(), QString("  pass word "));
    EXPECT_EQ(saved.website(), QString("example.com"));
    EXPECT_FALSE(saved.notes().has_value());
    EXPECT_EQ(saved.category(), QString("Work"));
    EXPECT_EQ(saved.totpDigits(), 8);
    // The first question is trimmed but its answer is not. The second is blank with an empty
    // answer and goes. The third stays, because its answer is a space and not empty.
    EXPECT_EQ(saved.securityQuestions(), QList<SecurityQuestion>({{"Pet?", " Rex "}, {"", " "}}));
    // A set that names a site but holds no code is saved as no set.
    EXPECT_FALSE(saved.recoveryCodes().has_value());
    EXPECT_FALSE(saved.isFavorite());
    EXPECT_FALSE(saved.icon().has_value());

    // An empty password becomes unset, although the spaces around a real one were kept above.
    EXPECT_FALSE(normalizedForSave(Account({.id = "i", .name = "n", .password = ""}))
                     .password()
                     .has_value());
}

// Both sides are trimmed and compared without regard to case, and a blank text equals a missing
// one, so two spaces match nullopt.
TEST(AccountEditsTest, SameAddressIgnoresCaseAndSurroundingSpace) {
    EXPECT_TRUE(sameAddress(" Ann@Example.com", QString("ann@example.COM ")));
    EXPECT_TRUE(sameAddress("  ", std::nullopt));
    EXPECT_FALSE(sameAddress("ann", QString("anne")));
    // Tabs are stripped like spaces, and what is left empty becomes unset. Spaces inside a text
    // stay, as in "a b".
    EXPECT_FALSE(trimToNull(QString(" \t ")).has_value());
    EXPECT_EQ(trimToNull(QString(" a b ")), QString("a b"));
}
