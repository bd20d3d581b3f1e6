/*
 * Checks the templates that decide which modules an entry shows and how they are labelled.
 * Built-in templates come one per kind; stored rows either override one of them or add a user
 * template, and a template set combines both and picks the one for an entry. Rows that cannot be
 * read are skipped, so the built-ins remain usable. The last test holds the main rule: a module
 * that holds data is shown even if the template lacks it.
 */
#include "models/account.h"
#include "models/item_template.h"
#include "models/template_set.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

using namespace quillbox;
using M = ItemModule;

namespace {

// Keeps the order of all(), so the comparison covers sorting as well as membership.
QStringList keysOf(const TemplateSet& set) {
    QStringList keys;
    for (const ItemTemplate& t : set.all())
        keys << t.key;
    return keys;
}

// Fills in the id and name, so a case lists only the fields that matter to it.
Account entry(AccountFields fields) {
    fields.id = "id";
    fields.name = "entry";
    return Account(std::move(fields));
}

} // namespace

TEST(ItemTemplateTest, BuiltInsComeOnePerKindInFixedOrder) {
    QStringList keys;
    for (const ItemTemplate& t : ItemTemplate::builtIns()) {
        keys << t.key;
        // A built-in is keyed by its kind's id. This is how a stored row with the key "wifi" finds
        // the template it overrides.
        EXPECT_EQ(t.key, t.kind.id());
        EXPECT_TRUE(t.builtIn);
        EXPECT_FALSE(t.changed);
        EXPECT_TRUE(t.plural.has_value());
        EXPECT_TRUE(ItemTemplateIcon::keys().contains(t.icon)) << t.icon.toStdString();
    }
    EXPECT_EQ(keys,
              QStringList({"login", "apiKey", "wifi", "license", "device", "note", "doorCode"}));
    const ItemTemplate& apiKey = ItemTemplate::builtInOf(ItemKind::apiKey);
    EXPECT_EQ(apiKey.labelOf(M::password), "Key");
    // The built-in names no label of its own for notes, so labelOf() falls back to the module's
    // default label.
    EXPECT_EQ(apiKey.labelOf(M::notes), "Notes");
    EXPECT_EQ(apiKey.available().toList(),
              QList<ItemModule>({M::website, M::password, M::expires, M::guide, M::questions,
                                 M::backupCodes, M::notes, M::appOnly}));
    EXPECT_EQ(ItemTemplate::builtInOf(ItemKind::login).nameLabel, "Account Name");
    EXPECT_EQ(ItemTemplate::builtInOf(ItemKind::wifi).hintOf(M::username), QString("SSID"));
    EXPECT_FALSE(ItemTemplate::builtInOf(ItemKind::note).hintOf(M::notes).has_value());
}

TEST(ItemTemplateTest, OverrideRowKeepsWhatIsNotStored) {
    const ItemTemplate& wifi = ItemTemplate::builtInOf(ItemKind::wifi);
    // The built-in passed last supplies whatever the row does not store, such as kind, icon and
    // hints. Labels are laid over its own one by one: "password" is replaced, "Network name"
    // stays, and the unknown id and the blank label are ignored.
    const auto t = ItemTemplate::fromRow(
        "wifi", QString(R"({"name": " Home networks ", "modules": ["username", "password", "totp"],
                            "labels": {"password": " Passphrase ", "bogus": "x", "notes": "  "}})"),
        &wifi);
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->name, "Home networks");
    EXPECT_TRUE(t->changed);
    EXPECT_TRUE(t->builtIn);
    // The built-in's plural belongs to its old name, so a renamed template has none.
    EXPECT_FALSE(t->plural.has_value());
    EXPECT_EQ(t->kind, ItemKind::wifi);
    EXPECT_EQ(t->icon, "wifi");
    EXPECT_EQ(t->labelOf(M::username), "Network name");
    EXPECT_EQ(t->labelOf(M::password), "Passphrase");
    EXPECT_EQ(t->labelOf(M::notes), "Notes");
    EXPECT_EQ(t->modules, ModuleSet({M::username, M::password, M::totp}));
    EXPECT_EQ(t->hints, wifi.hints);

    // Same name keeps the plural; a row cannot switch on an unavailable module.
    const ItemTemplate& apiKey = ItemTemplate::builtInOf(ItemKind::apiKey);
    // Only notes is among the modules available to this kind, so username and totp are dropped
    // from the stored list instead of being switched on.
    const auto api = ItemTemplate::fromRow(
        "apiKey", Json::parse(R"({"name": "API key", "modules": ["username", "totp", "notes"]})"),
        &apiKey);
    EXPECT_EQ(api->plural, QString("API keys"));
    EXPECT_EQ(api->modules, ModuleSet({M::notes}));
    // Without "modules" the built-in's stay.
    EXPECT_EQ(ItemTemplate::fromRow("apiKey", Json::parse(R"({"icon": ""})"), &apiKey)->modules,
              apiKey.modules);
}

// Without a built-in behind it, a row takes login as its kind and plain defaults for the rest.
// Only the name has no default, so a row with a blank or missing name is rejected, as is text that
// is not a JSON object.
TEST(ItemTemplateTest, UserRowNeedsANameAndGetsPlainDefaults) {
    const auto t =
        ItemTemplate::fromRow("t_0a1b2c3d", QString(R"({"name": "Bank", "modules": ["notes"]})"));
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->kind, ItemKind::login);
    EXPECT_EQ(t->icon, "person");
    EXPECT_EQ(t->nameLabel, "Name");
    EXPECT_EQ(t->nameHint, "");
    EXPECT_FALSE(t->builtIn);
    EXPECT_FALSE(t->changed);
    EXPECT_FALSE(t->plural.has_value());

    const char* unreadable[] = {R"({"name": "  "})", R"({"modules": []})", "[]", "{oops",
                                R"("text")"};
    for (const char* row : unreadable)
        EXPECT_FALSE(ItemTemplate::fromRow("t_1", QString(row)).has_value()) << row;
}

// The stored form holds name, icon, modules and labels. Hints and the plural are not written and
// come back from the built-in on reading.
TEST(ItemTemplateTest, StoredFormRoundTrips) {
    // The given labels replace the whole map, so the built-in's label for username is missing from
    // the encoded text.
    const ItemTemplate edited =
        ItemTemplate::builtInOf(ItemKind::device)
            .copyWith(
                {.icon = "home", .labels = ModuleTexts{{M::notes, "Setup"}, {M::website, "URL"}}});
    EXPECT_EQ(edited.encode(), R"({"name":"Device","icon":"home","modules":["website","username",)"
                               R"("password"],"labels":{"website":"URL","notes":"Setup"}})");
    EXPECT_EQ(edited.plural, QString("Devices"));
    EXPECT_FALSE(edited.copyWith({.name = "Servers"}).plural.has_value());
    EXPECT_EQ(ItemTemplate::builtInOf(ItemKind::wifi).encode(),
              R"({"name":"Wi-Fi","icon":"wifi","modules":["username","password"],)"
              R"("labels":{"username":"Network name"}})");

    const auto read = ItemTemplate::fromRow(edited.key, edited.encode(),
                                            &ItemTemplate::builtInOf(ItemKind::device));
    // Stored labels go over the built-in's, so the built-in's "User" comes back.
    ItemTemplate expected = edited;
    // Reading marks a built-in with a stored row as changed, whereas copyWith() left the mark
    // unset.
    expected.changed = true;
    expected.labels[M::username] = "User";
    EXPECT_EQ(read, expected);
}

TEST(ItemTemplateIconTest, KnowsTwentyFourKeysAndFallsBackToPerson) {
    EXPECT_EQ(ItemTemplateIcon::keys().size(), 24);
    EXPECT_EQ(ItemTemplateIcon::keys().first(), "person");
    EXPECT_EQ(ItemTemplateIcon::keys().last(), "star");
    EXPECT_EQ(ItemTemplateIcon::icon("door"), "door_front");
    // An unknown icon key shows the person icon, so a stored template with such a key can still be
    // drawn.
    EXPECT_EQ(ItemTemplateIcon::icon("hologram"), ItemTemplateIcon::icon("person"));
}

TEST(TemplateSetTest, OverridesUserTemplatesAndIgnoredRows) {
    // The rows mix valid overrides and user templates with ones that must be ignored: an override
    // for doorCode, text that is not JSON, and a blank name.
    const TemplateSet set({
        {"doorCode", R"({"name": "Gates"})"},
        {"wifi", R"({"name": "Networks"})"},
        {"note", "not json"},
        {"t_000000bb", R"({"name": "bank"})"},
        {"t_000000aa", R"({"name": "Bank"})"},
        {"t_000000cc", R"({"name": "  "})"},
        {"t_000000dd", R"({"name": "Alarm"})"},
    });
    // Built-ins keep their fixed places even when overridden. User templates follow by name, not
    // by row or key: "Alarm" leads them although its row is last and its key the highest.
    EXPECT_EQ(keysOf(set), QStringList({"login", "apiKey", "wifi", "license", "device", "note",
                                        "doorCode", "t_000000dd", "t_000000aa", "t_000000bb"}));
    EXPECT_EQ(set.byId("wifi").name, "Networks");
    EXPECT_TRUE(set.byId("wifi").changed);
    EXPECT_EQ(set.byId("note"), ItemTemplate::builtInOf(ItemKind::note));
    // The door code template cannot be overridden, even by a readable row.
    EXPECT_EQ(set.byId("doorCode").name, "Door code");
    // find() reports a missing template, while byId() below falls back to login, so a caller that
    // must notice the absence needs find().
    EXPECT_FALSE(set.find("t_000000cc").has_value());
    EXPECT_EQ(set.byId("t_missing").key, "login");
    EXPECT_EQ(set.login().key, "login");
}

// A door code decides first, even an empty one. Then comes the template named in the metadata, if
// it exists, and last the kind. An entry whose template was deleted therefore falls back to its
// own kind, here device, and not to login as byId() would.
TEST(TemplateSetTest, EntryFollowsDoorCodeThenNamedTemplateThenKind) {
    const TemplateSet set({{"t_00000001", R"({"name": "Bank"})"}});
    struct Case {
        const char* name;
        std::optional<DoorCode> door;
        std::optional<ItemMeta> meta;
        const char* templateKey;
    } cases[] = {
        {"plain", std::nullopt, std::nullopt, "login"},
        {"kind", std::nullopt, ItemMeta{.kind = ItemKind::wifi}, "wifi"},
        {"user template", std::nullopt,
         ItemMeta{.kind = ItemKind::wifi, .templateKey = "t_00000001"}, "t_00000001"},
        {"deleted user template", std::nullopt,
         ItemMeta{.kind = ItemKind::device, .templateKey = "t_gone"}, "device"},
        {"door code", DoorCode{}, ItemMeta{.templateKey = "t_00000001"}, "doorCode"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(set.of(entry({.doorCode = c.door, .meta = c.meta})).key, c.templateKey) << c.name;
    }
}

// The shown set starts from the template's modules, gains the added ones and loses the removed
// ones, but a module with data stays. In the third case both password and username are removed
// from wifi, and only password, which holds "s", is still shown.
TEST(ItemTemplateTest, ModulesOfNeverHidesData) {
    const ItemTemplate& login = ItemTemplate::builtInOf(ItemKind::login);
    const ItemTemplate& note = ItemTemplate::builtInOf(ItemKind::note);
    const ItemTemplate& wifi = ItemTemplate::builtInOf(ItemKind::wifi);
    // Blank text is not data, so notes of three spaces can be removed. The guide is passed as a
    // flag because it is not among the entry's fields. The appOnly module follows the metadata
    // flag alone; adding it without the flag does not show it.
    struct Case {
        const char* name;
        const ItemTemplate* tpl;
        AccountFields fields;
        bool hasGuide;
        ModuleSet shown;
    } cases[] = {
        {"template modules",
         &login,
         {},
         false,
         {M::website, M::username, M::password, M::totp, M::guide, M::questions, M::backupCodes,
          M::notes}},
        {"password shown though the template lacks it",
         &note,
         {.password = "s"},
         false,
         {M::password, M::notes}},
        {"password shown though removed",
         &wifi,
         {.password = "s", .meta = ItemMeta{.removed = {M::password, M::username}}},
         false,
         {M::password}},
        {"removed empty module hidden",
         &note,
         {.notes = "   ", .meta = ItemMeta{.removed = {M::notes}}},
         false,
         {}},
        {"added and data-holding modules",
         &wifi,
         {.email = "a@b.c",
          .website = " x ",
          .meta = ItemMeta{.expires = "2030-01-01", .added = {M::questions}}},
         true,
         {M::website, M::username, M::password, M::expires, M::guide, M::questions}},
        {"app-only only when set",
         &note,
         {.meta = ItemMeta{.appOnly = true}},
         false,
         {M::notes, M::appOnly}},
        {"app-only added without data stays hidden",
         &wifi,
         {.meta = ItemMeta{.added = {M::appOnly}}},
         false,
         {M::username, M::password}},
    };
    // Compared as lists, so the modules must also come out in canonical order.
    for (const Case& c : cases)
        EXPECT_EQ(c.tpl->modulesOf(entry(c.fields), c.hasGuide).toList(), c.shown.toList())
            << c.name;
}
