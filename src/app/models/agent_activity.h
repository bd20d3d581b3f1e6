#pragma once

#include "models/json_support.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace quillbox {

// How a prompt of the agent module ended, as the activity log keeps it.
enum class AgentAnswer { approved, denied, unlocked, wrongPassword, withdrawn };

QString agentAnswerName(AgentAnswer answer);  // "approved", …, "wrongPassword", "withdrawn"
QString agentAnswerLabel(AgentAnswer answer); // "Approved", …, "Wrong password", "Withdrawn"
std::optional<AgentAnswer> agentAnswerFromName(const QString& name);

// One line of the agent activity log: what the agent module asked and how it ended. Never holds
// anything typed into a prompt. The names are the module's claims; the program path is the
// kernel's.
struct AgentActivity {
    QDateTime at;    // UTC
    QString program; // the asking program's executable path
    QString agent;   // the agent's name, as the module gave it
    QString entryId;
    QString entryName;
    QString kind; // "approve" or "unlock"
    AgentAnswer answer = AgentAnswer::withdrawn;
    // Read from a row that does not open with this desktop's key: only `at` is known.
    bool unreadable = false;

    // The stored record (everything but the time, which is a column of its own).
    Json toJson() const;
    // Reads a stored record; absent when it is not one.
    static std::optional<AgentActivity> fromJson(const Json& json, const QDateTime& at);

    bool operator==(const AgentActivity&) const = default;
};

} // namespace quillbox
