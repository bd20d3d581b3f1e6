#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>
#include <optional>

namespace quillbox {

// The owner's agent rules as the bridge passes them on to the agent module: a stored policy
// in the words of the policy document (rule ids, folder names, admitted entry ids).
struct AgentPolicy {
    struct Folder {
        QString name;
        QString rule;    // a rule id
        QStringList ids; // the admitted entries, for an "always" rule
        bool operator==(const Folder&) const = default;
    };

    QString state = QStringLiteral("absent"); // "absent", "ok" or "unreadable"
    std::optional<qint64> rev;
    QString limit = QStringLiteral("day"); // a rule id
    QList<Folder> folders;

    bool operator==(const AgentPolicy&) const = default;

    // {"state":…,"rev":…|null,"limit":…,"folders":{name:{"rule":…[,"ids":[…]]}}}
    nlohmann::ordered_json toJson() const;
};

// The session fields of the agent bridge: what it knows of the vault the owner has open in
// the app. They are cleared together on lock, on a change of server and on a vault reset.
struct AgentSession {
    std::optional<QString> openLimit;  // the open limit's rule id, read on unlock and re-key
    std::optional<QDateTime> openedAt; // when the owner unlocked the vault in the app (UTC)
    std::optional<AgentPolicy> policy; // the rules the app saw last

    bool isOpen() const { return openedAt.has_value(); }
    void clear() { *this = AgentSession{}; }
};

} // namespace quillbox
