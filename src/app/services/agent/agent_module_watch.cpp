#include "services/agent/agent_module_watch.h"

#include "services/agent/agent_bridge.h"

#include <QLoggingCategory>

namespace quillbox {

namespace {
Q_LOGGING_CATEGORY(lc, "AgentPromptService")
}

void AgentModuleWatch::moduleSpoke(std::optional<int> protocol, const QString& module,
                                   const QString& version) {
    const bool wasOutdated = isOutdated();
    // A module that names no version predates the versioned bridge.
    m_protocol = protocol.value_or(0);
    if (!module.isEmpty() || !version.isEmpty()) {
        m_module = module;
        m_version = version;
    }
    if (isOutdated() != wasOutdated) {
        // The module's own name and version are its claims and stay out of the log.
        if (isOutdated())
            qCWarning(lc).noquote()
                << QStringLiteral(
                       "The agent module speaks bridge version %1, this app %2: out of date")
                       .arg(*m_protocol)
                       .arg(agent_bridge::kProtocol);
        notifyListeners();
    }
}

bool AgentModuleWatch::isOutdated() const {
    return m_protocol && *m_protocol < agent_bridge::kProtocol;
}

void AgentModuleWatch::reset() {
    const bool wasOutdated = isOutdated();
    m_protocol.reset();
    m_module.clear();
    m_version.clear();
    if (wasOutdated)
        notifyListeners();
}

} // namespace quillbox
