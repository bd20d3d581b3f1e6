#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QStringView>
#include <optional>

namespace quillbox {

// How long one master-password entry keeps the vault open for AI agents. The declaration
// order is the looseness rank: each < hour < day < week < month < always. The rank is only
// ever compared, never stored or shown; what is stored is `id()`.
class OpenRule {
public:
    enum Value { each, hour, day, week, month, always };

    constexpr OpenRule(Value value) : m_value(value) {}
    constexpr operator Value() const { return m_value; }
    constexpr Value value() const { return m_value; }

    // The text in the policy document; equal to the value's name.
    QString id() const;
    constexpr int looseness() const { return static_cast<int>(m_value); }
    constexpr bool isLooserThan(OpenRule other) const { return looseness() > other.looseness(); }

    // Whether the rule may be the vault's open limit (all but always) or a folder's rule (all
    // but hour).
    constexpr bool allowedAsLimit() const { return m_value != always; }
    constexpr bool allowedAsFolderRule() const { return m_value != hour; }

    QString limitLabel() const;
    QString folderLabel() const;
    // The folder-rule label, or "Same as the vault" for a folder without a rule.
    static QString folderLabelOf(std::optional<OpenRule> rule);

    static std::optional<OpenRule> fromId(QStringView id);
    // Every rule in declaration order, and the ones each choice offers.
    static const QList<OpenRule>& values();
    static const QList<OpenRule>& limitChoices();
    static const QList<OpenRule>& folderChoices();

private:
    Value m_value;
};

inline size_t qHash(OpenRule rule, size_t seed = 0) noexcept {
    return ::qHash(rule.looseness(), seed);
}

} // namespace quillbox
