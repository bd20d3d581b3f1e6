#pragma once

#include "models/open_policy.h"

#include <QDateTime>
#include <nlohmann/json.hpp>
#include <optional>

namespace quillbox {

// The session fields of the agent bridge: what it knows of the vault the owner has open in
// the app. They are cleared together on lock, on a change of server and on a vault reset.
struct AgentSession {
    std::optional<OpenRule> openLimit;  // read on unlock and on a change of master password
    std::optional<QDateTime> openedAt;  // when the owner unlocked the vault in the app (UTC)
    std::optional<StoredPolicy> policy; // the rules the app saw last

    bool isOpen() const { return openedAt.has_value(); }
    void clear() { *this = AgentSession{}; }
};

// A stored policy as the bridge passes it on, in the words of the policy document:
// {"state":…,"rev":…|null,"limit":…,"folders":{name:{"rule":…[,"ids":[…]]}}}
nlohmann::ordered_json agentPolicyJson(const StoredPolicy& stored);

} // namespace quillbox
