#pragma once

#include "models/account.h"
#include "models/template_set.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quillbox {

// A held entry as the screens get it: the vault's own object, read-only.
using AccountRef = std::shared_ptr<const Account>;

// The quick filters of the vault list, in the order they are offered. (`template_` is the
// option named "template": the word itself is taken by the language.)
enum class FilterOption { all, totp, favorites, template_ };
QString filterOptionName(FilterOption option);
std::optional<FilterOption> filterOptionFromName(const QString& name);

// What the vault list shows: the search text, the folder (absent: every folder), the quick
// filter and the template key the `template_` filter keeps.
struct VaultFilter {
    QString searchQuery{};
    std::optional<QString> folder{};
    FilterOption option = FilterOption::all;
    QString templateFilter = QStringLiteral("login");
};

// Whether the filter's option (all, 2FA, favourites, one template) keeps the entry; its folder
// and query are not looked at.
bool keptByOption(const Account& account, const VaultFilter& filter, const TemplateSet& templates);

// Counts over all entries, not the filtered list.
struct VaultStats {
    qsizetype total = 0;
    qsizetype withTotp = 0;
    qsizetype favorites = 0;
    bool operator==(const VaultStats&) const = default;
};

// The lower-cased texts a search looks in: name, username, issuer, e-mail, website and the
// door of a door code (an absent text is the null text).
std::array<QString, 6> searchedTexts(const Account& account);

// The same texts kept for the search, made once per entry object (the searched fields never
// change in place): one string, each text followed by U+0000, so that a query without that
// character is found in one text exactly when it is found in the string.
class SearchText {
public:
    explicit SearchText(const Account& account);
    // True when the lower-cased query is in one of the texts (absent texts never match).
    bool contains(QStringView loweredQuery) const;
    QStringView name() const { return QStringView(m_text).first(m_nameLength); }

private:
    QString m_text;
    qsizetype m_nameLength = 0;
    // The texts themselves, kept only when one of them holds U+0000 itself.
    std::unique_ptr<const std::array<QString, 6>> m_withSeparator;
};

// Code-unit order of two texts (not locale order, not code-point order).
bool codeUnitLess(QStringView a, QStringView b);

// True when `a` is listed before `b`: favourites first; then, when either was copied, the one
// copied (most recently) first; otherwise by lower-cased name in code-unit order.
bool listedBefore(const Account& a, QStringView aLoweredName, const Account& b,
                  QStringView bLoweredName);

// The held entries in load order, with what the vault list needs to be fast on every
// keystroke: each entry's search texts (kept per entry object), the list order (made again
// only after entries or their favourite marks or copy times changed) and the matches of the
// queries typed since the entries last changed, each query narrowing the matches of the one
// before when it contains it (so typing one more letter scans only what still matched).
//
// A held entry never changes: screens keep the objects they were given across any number of
// the vault's changes, so a change puts a changed copy in the entry's place.
class VaultIndex {
public:
    using Entry = AccountRef;

    const QList<Entry>& entries() const { return m_entries; }
    qsizetype size() const { return m_entries.size(); }
    bool isEmpty() const { return m_entries.isEmpty(); }

    // Installs a new list; objects already held keep their search texts.
    void setEntries(QList<Entry> entries);
    // The same for entries just read.
    void setEntries(QList<std::shared_ptr<Account>> entries);
    void append(Entry entry);
    void replaceAt(qsizetype index, Entry entry);
    // Removes every entry with that id; the number removed.
    qsizetype removeAll(const QString& id);
    // Puts a copy of the first entry with that id, changed by `change`, in its place; the copy
    // keeps the search texts, so `change` touches only bookkeeping fields (favourite, copy
    // time, picture, folder, metadata). The copy, or null when no entry has that id.
    Entry update(const QString& id, const std::function<void(Account&)>& change);

    // The first entry with that id, or -1 / null.
    qsizetype indexOf(const QString& id) const;
    Entry find(const QString& id) const;

    // The entries the filter keeps, in list order.
    QList<AccountRef> filtered(const VaultFilter& filter, const TemplateSet& templates) const;
    // The folders in use: those with a copy time first (most recent first), then the others by
    // name in code-unit order.
    QStringList folders() const;
    VaultStats stats() const;

private:
    // The entries in list order, and each held position's place in it.
    struct Listed {
        QList<Entry> entries;
        std::vector<qint32> placeOf; // by position in m_entries
    };
    // The positions (ascending) of the entries whose texts hold a lowered query.
    struct Matches {
        QString query;
        std::vector<qint32> positions;
    };
    const Listed& listed() const;
    const std::vector<qint32>& matching(const QString& loweredQuery) const;
    // After the entries or their texts changed: the list order and the matches go.
    void entriesChanged();

    QList<Entry> m_entries;
    QList<std::shared_ptr<const SearchText>> m_texts; // parallel to m_entries
    mutable std::optional<Listed> m_listed;
    // Each query's matches narrow those of the one below it, whose query it contains.
    mutable QList<Matches> m_matches;
};

} // namespace quillbox
