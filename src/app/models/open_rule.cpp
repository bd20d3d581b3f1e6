/*
 * Turns open rules into their stored ids and display labels, and stored ids back into rules. One
 * table, indexed by looseness, holds the texts of each rule; the id and label methods read it
 * through textsOf, and fromId searches it in the other direction. The choice lists are fixed and
 * built on first use.
 */
#include "models/open_rule.h"

namespace quillbox {

namespace {

struct RuleTexts {
    const char* id;
    const char* limitLabel;
    const char* folderLabel;
};

// Indexed by the rule's looseness.
constexpr RuleTexts kTexts[] = {
    {"each", "Every time", "Every time"},    {"hour", "1 hour", "Once an hour"},
    {"day", "Until midnight", "Once a day"}, {"week", "1 week", "Once a week"},
    {"month", "1 month", "Once a month"},    {"always", "Never ask", "Never ask"},
};

// Looseness is the enum's own number, so the table rows must stay in declaration order: day has
// looseness 2 and reads the third row.
const RuleTexts& textsOf(OpenRule rule) {
    return kTexts[rule.looseness()];
}

} // namespace

QString OpenRule::id() const {
    return QString::fromLatin1(textsOf(*this).id);
}

QString OpenRule::limitLabel() const {
    return QString::fromUtf8(textsOf(*this).limitLabel);
}

QString OpenRule::folderLabel() const {
    return QString::fromUtf8(textsOf(*this).folderLabel);
}

QString OpenRule::folderLabelOf(std::optional<OpenRule> rule) {
    return rule ? rule->folderLabel() : QStringLiteral("Same as the vault");
}

// The match is exact and case-sensitive: "day" gives day, while "Day" or an empty text gives none.
std::optional<OpenRule> OpenRule::fromId(QStringView id) {
    for (OpenRule rule : values()) {
        if (id == QLatin1String(textsOf(rule).id))
            return rule;
    }
    return std::nullopt;
}

const QList<OpenRule>& OpenRule::values() {
    static const QList<OpenRule> all{each, hour, day, week, month, always};
    return all;
}

const QList<OpenRule>& OpenRule::limitChoices() {
    static const QList<OpenRule> choices{each, hour, day, week, month};
    return choices;
}

const QList<OpenRule>& OpenRule::folderChoices() {
    static const QList<OpenRule> choices{each, day, week, month, always};
    return choices;
}

} // namespace quillbox
