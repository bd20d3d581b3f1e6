#pragma once

#include "utils/observable.h"

#include <QString>
#include <optional>

namespace quillbox {

// Knows whether the agent module that talks to the app is out of date: every connection says
// which version of the bridge the module speaks, and a module older than this app's bridge
// does not know the open limit and the folder rules. Until a module has spoken, nothing is
// known and nothing is out of date. Notifies listeners when that answer changes.
class AgentModuleWatch : public Observable {
    Q_OBJECT
public:
    using Observable::Observable;

    // A module spoke: the bridge version it gave (none when it gave none), its own name
    // and version when it said them.
    void moduleSpoke(std::optional<int> protocol, const QString& module = {},
                     const QString& version = {});

    bool isOutdated() const;
    // The bridge version the module spoke last; none before any module spoke.
    std::optional<int> protocol() const { return m_protocol; }
    const QString& module() const { return m_module; }
    const QString& version() const { return m_version; }

    // Forgets what was heard (tests).
    void reset();

private:
    std::optional<int> m_protocol;
    QString m_module;
    QString m_version;
};

} // namespace quillbox
