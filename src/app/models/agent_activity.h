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
    // A record of the owner's, not of a prompt: a new chain of the log starts here, after the
    // owner read that the one before was broken. Only `at` is set besides.
    bool chainRestart = false;

    // The stored record (everything but the time, which is a column of its own, and the
    // chain's members, which the database service adds).
    Json toJson() const;
    // Reads a stored record; absent when it is not one.
    static std::optional<AgentActivity> fromJson(const Json& json, const QDateTime& at);

    bool operator==(const AgentActivity&) const = default;
};

// What is wrong where the chain of the activity log breaks.
enum class AgentLogFault {
    missing,        // a record before this one is missing
    missingNewest,  // the newest records are missing: the last one the chain holds is gone
    missingOldest,  // the oldest records of the chain are missing
    timeChanged,    // this record's time is not the time it was sealed with
    orderChanged,   // this record was moved: it follows another record than the one it sealed
    contentChanged, // this record does not open: its content was changed (or it is not sealed
                    // with this vault's key)
    restarted,      // a chain starts again here without the owner having asked (the chain's
                    // head was removed)
};

QString agentLogFaultName(AgentLogFault fault); // "missing", "timeChanged", …

// One break of the chain: the record where it shows and what is wrong.
struct AgentLogBreak {
    AgentLogFault fault = AgentLogFault::missing;
    QDateTime at; // the time of that record as stored (for missingNewest: the newest one left)
    // Its place in `AgentLog::records`, or -1 when it is not among them (before `since`).
    int record = -1;

    // "The record of 2026-05-06 07:08:09 UTC: a record before it is missing."
    QString text() const;
    bool operator==(const AgentLogBreak&) const = default;
};

// The activity log as read: the records, newest first, and where their chain is broken.
struct AgentLog {
    QList<AgentActivity> records;
    QList<AgentLogBreak> breaks; // oldest first
    bool whole() const { return breaks.isEmpty(); }
};

} // namespace quillbox
