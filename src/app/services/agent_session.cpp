/*
 * Writes the policy as JSON whose keys keep the order of the assignments below.
 */
#include "services/agent_session.h"

namespace quillbox {

nlohmann::ordered_json AgentPolicy::toJson() const {
    nlohmann::ordered_json json;
    json["state"] = state.toStdString();
    json["rev"] = rev ? nlohmann::ordered_json(*rev) : nlohmann::ordered_json(nullptr);
    json["limit"] = limit.toStdString();
    auto byFolder = nlohmann::ordered_json::object();
    for (const auto& folder : folders) {
        nlohmann::ordered_json entry;
        entry["rule"] = folder.rule.toStdString();
        // The ids of a folder under another rule are left out, even when its list is not empty.
        if (folder.rule == QLatin1String("always")) {
            auto ids = nlohmann::ordered_json::array();
            for (const auto& id : folder.ids)
                ids.push_back(id.toStdString());
            entry["ids"] = std::move(ids);
        }
        // Folders are keyed by name, so of two with the same name the later one replaces the
        // earlier.
        byFolder[folder.name.toStdString()] = std::move(entry);
    }
    json["folders"] = std::move(byFolder);
    return json;
}

} // namespace quillbox
