/*
 * Turns agent activity records into JSON and back, and words the breaks found in the log's chain.
 * One table ties each answer to its stored name and its display label, and the lookups in both
 * directions scan it, so the two directions cannot drift apart. Writing and reading share one
 * layout: a chain restart is a lone flag, while a prompt's record carries five texts and the
 * answer's name. The record's time stays outside the JSON, so the reader has to be handed it.
 */
#include "models/agent_activity.h"

namespace quillbox {

namespace {
// The name is the stored form that reading compares exactly, so changing one makes records already
// written with it unreadable here; the label is only returned for display.
struct AnswerName {
    AgentAnswer answer;
    const char* name;
    const char* label;
};
constexpr AnswerName kAnswers[] = {
    {AgentAnswer::approved, "approved", "Approved"},
    {AgentAnswer::denied, "denied", "Denied"},
    {AgentAnswer::unlocked, "unlocked", "Unlocked"},
    {AgentAnswer::wrongPassword, "wrongPassword", "Wrong password"},
    {AgentAnswer::withdrawn, "withdrawn", "Withdrawn"},
};

// A missing member and one that is not a string both give a null QString, so callers need no type
// checks of their own.
QString textOf(const Json& json, const char* key) {
    const auto it = json.find(key);
    return it != json.end() && it->is_string() ? QString::fromStdString(it->get<std::string>())
                                               : QString();
}
} // namespace

QString agentAnswerName(AgentAnswer answer) {
    for (const AnswerName& a : kAnswers)
        if (a.answer == answer)
            return QLatin1String(a.name);
    return QString();
}

QString agentAnswerLabel(AgentAnswer answer) {
    for (const AnswerName& a : kAnswers)
        if (a.answer == answer)
            return QLatin1String(a.label);
    return QString();
}

std::optional<AgentAnswer> agentAnswerFromName(const QString& name) {
    for (const AnswerName& a : kAnswers)
        if (name == QLatin1String(a.name))
            return a.answer;
    return std::nullopt;
}

Json AgentActivity::toJson() const {
    Json json = Json::object();
    // Returns before the prompt's members are added, so the default answer, withdrawn, is not
    // stored as if a prompt had ended that way.
    if (chainRestart) {
        json["restart"] = true;
        return json;
    }
    json["program"] = jsonValue(program);
    json["agent"] = jsonValue(agent);
    json["entryId"] = jsonValue(entryId);
    json["entryName"] = jsonValue(entryName);
    json["kind"] = jsonValue(kind);
    json["answer"] = jsonValue(agentAnswerName(answer));
    return json;
}

std::optional<AgentActivity> AgentActivity::fromJson(const Json& json, const QDateTime& at) {
    if (!json.is_object())
        return std::nullopt;
    // Tested before the answer, since a restart record has none and would be rejected below. A
    // "restart" that is false or not a boolean falls through and is read as a prompt's record.
    if (const auto restart = json.find("restart");
        restart != json.end() && restart->is_boolean() && restart->get<bool>()) {
        AgentActivity record;
        record.at = at;
        record.chainRestart = true;
        return record;
    }
    // The answer is the one member a prompt's record must have: "denied" is accepted, while
    // "Denied", an unknown name or no name makes the result absent. The other texts may be missing
    // and are then empty.
    const std::optional<AgentAnswer> answer = agentAnswerFromName(textOf(json, "answer"));
    if (!answer)
        return std::nullopt;
    AgentActivity record;
    record.at = at;
    record.program = textOf(json, "program");
    record.agent = textOf(json, "agent");
    record.entryId = textOf(json, "entryId");
    record.entryName = textOf(json, "entryName");
    record.kind = textOf(json, "kind");
    record.answer = *answer;
    return record;
}

QString agentLogFaultName(AgentLogFault fault) {
    switch (fault) {
    case AgentLogFault::missing:
        return QStringLiteral("missing");
    case AgentLogFault::missingNewest:
        return QStringLiteral("missingNewest");
    case AgentLogFault::missingOldest:
        return QStringLiteral("missingOldest");
    case AgentLogFault::timeChanged:
        return QStringLiteral("timeChanged");
    case AgentLogFault::orderChanged:
        return QStringLiteral("orderChanged");
    case AgentLogFault::contentChanged:
        return QStringLiteral("contentChanged");
    case AgentLogFault::restarted:
        return QStringLiteral("restarted");
    }
    // Reached only by a value outside the enumerators, as every named fault returns above.
    return QString();
}

QString AgentLogBreak::text() const {
    const QString when = at.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss 'UTC'"));
    switch (fault) {
    case AgentLogFault::missing:
        return QStringLiteral("The record of %1: a record before it is missing.").arg(when);
    case AgentLogFault::missingNewest:
        // An invalid time means that no record is left to name, so the sentence speaks of the
        // whole chain instead of showing an empty date.
        return at.isValid() ? QStringLiteral("After the record of %1: the newest records are "
                                             "missing.")
                                  .arg(when)
                            : QStringLiteral("Every record of the chain is missing.");
    case AgentLogFault::missingOldest:
        return QStringLiteral("Before the record of %1: the oldest records of the chain are "
                              "missing.")
            .arg(when);
    case AgentLogFault::timeChanged:
        return QStringLiteral("The record of %1: its time was changed.").arg(when);
    case AgentLogFault::orderChanged:
        return QStringLiteral("The record of %1: it was moved out of its order.").arg(when);
    case AgentLogFault::contentChanged:
        return QStringLiteral("The record of %1: its content was changed.").arg(when);
    case AgentLogFault::restarted:
        return QStringLiteral("The record of %1: a new chain starts here that the owner did not "
                              "start.")
            .arg(when);
    }
    return QString();
}

} // namespace quillbox
