/*
 * Converts prompt outcomes to and from their names, and activity records to and from JSON objects.
 * One table serves both directions, so what toJson writes as the answer is what fromJson looks up.
 * The time is not part of the object and has to be passed back in by the caller.
 */
#include "models/agent_activity.h"

namespace quillbox {

namespace {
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

// The type is checked before reading, so a missing member or one that is not text gives an empty
// string instead of an exception.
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
    // Reached just for a value that has no row in the table; a record stored with this empty name
    // would be refused by fromJson.
    return QString();
}

QString agentAnswerLabel(AgentAnswer answer) {
    for (const AnswerName& a : kAnswers)
        if (a.answer == answer)
            return QLatin1String(a.label);
    return QString();
}

// The match is exact and case-sensitive: "denied" is found, the label "Denied" is not.
std::optional<AgentAnswer> agentAnswerFromName(const QString& name) {
    for (const AnswerName& a : kAnswers)
        if (name == QLatin1String(a.name))
            return a.answer;
    return std::nullopt;
}

Json AgentActivity::toJson() const {
    Json json = Json::object();
    json["program"] = jsonValue(program);
    json["agent"] = jsonValue(agent);
    json["entryId"] = jsonValue(entryId);
    json["entryName"] = jsonValue(entryName);
    json["kind"] = jsonValue(kind);
    json["answer"] = jsonValue(agentAnswerName(answer));
    return json;
}

// A record without a known answer is rejected as a whole, while the other texts may be missing and
// are then left empty.
std::optional<AgentActivity> AgentActivity::fromJson(const Json& json, const QDateTime& at) {
    if (!json.is_object())
        return std::nullopt;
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

} // namespace quillbox
