#include "models/agent_access.h"

namespace quillbox {

namespace {

struct AccessTexts {
    const char* label;
    const char* hint;
    const char* icon;
};

// Indexed by the declaration order of AgentAccess.
constexpr AccessTexts kTexts[] = {
    {"Use freely", "May use it without seeing it", "lock_open"},
    {"Ask me each time", "Need your yes in the app, each time", "back_hand"},
    {"App only", "Can't read, fill or copy it", "lock_person"},
};

const AccessTexts& textsOf(AgentAccess access) {
    return kTexts[static_cast<int>(access.value())];
}

} // namespace

QString AgentAccess::label() const {
    return QString::fromUtf8(textsOf(*this).label);
}

QString AgentAccess::hint() const {
    return QString::fromUtf8(textsOf(*this).hint);
}

QString AgentAccess::iconName() const {
    return QString::fromLatin1(textsOf(*this).icon);
}

const QList<AgentAccess>& AgentAccess::values() {
    static const QList<AgentAccess> all{free, ask, never};
    return all;
}

} // namespace quillbox
