/*
 * Turns a stored policy into JSON whose keys come out in the order they are assigned here.
 */
#include "services/agent/agent_session.h"

namespace quillbox {

nlohmann::ordered_json agentPolicyJson(const StoredPolicy& stored) {
    using Json = nlohmann::ordered_json;
    Json json;
    json["state"] = policyStateName(stored.state()).toStdString();
    json["rev"] = stored.rev() ? Json(*stored.rev()) : Json(nullptr);
    json["limit"] = stored.policy().limit().id().toStdString();
    // Starting from an explicit object makes a policy without folders give {} and not null.
    auto folders = Json::object();
    for (const auto& [name, rule] : stored.policy().folders()) {
        Json entry;
        entry["rule"] = rule.rule().id().toStdString();
        // Under any other rule the entry has no "ids" key; an "always" rule without ids still
        // gives [].
        if (rule.rule() == OpenRule::always) {
            auto ids = Json::array();
            for (const auto& id : rule.ids())
                ids.push_back(id.toStdString());
            entry["ids"] = std::move(ids);
        }
        folders[name.toStdString()] = std::move(entry);
    }
    json["folders"] = std::move(folders);
    return json;
}

} // namespace quillbox
