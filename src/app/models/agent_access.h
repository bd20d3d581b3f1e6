#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace quillbox {

class Account;
struct ItemMeta;

// The owner's per-entry choice of how AI agents may use an entry. It is not stored itself: it
// reads from and writes to the entry metadata's two flags, app-only and ask.
class AgentAccess {
public:
    enum Value { free, ask, never };

    // The metadata flags that express a choice.
    struct Flags {
        bool appOnly = false;
        bool ask = false;
        friend bool operator==(const Flags&, const Flags&) = default;
    };

    constexpr AgentAccess(Value value) : m_value(value) {}
    constexpr operator Value() const { return m_value; }
    constexpr Value value() const { return m_value; }

    // App-only wins over ask; neither flag means free use.
    static constexpr AgentAccess fromFlags(bool appOnly, bool askFirst) {
        if (appOnly)
            return never;
        return askFirst ? ask : free;
    }
    // The choice the metadata expresses; no metadata means free use.
    static AgentAccess of(const std::optional<ItemMeta>& meta);
    // The entry's choice; an entry holding a door code is always app-only.
    static AgentAccess of(const Account& account);

    // Choosing a value sets its own flag and clears the other one.
    constexpr Flags flags() const { return Flags{m_value == never, m_value == ask}; }
    // The metadata with this choice's flags and everything else kept; absent when that leaves
    // the default metadata (an entry never stores it).
    std::optional<ItemMeta> appliedTo(const std::optional<ItemMeta>& meta) const;

    QString label() const;
    QString hint() const;
    // The Material Icons name of the choice's icon.
    QString iconName() const;

    static const QList<AgentAccess>& values();

private:
    Value m_value;
};

} // namespace quillbox
