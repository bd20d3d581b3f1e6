#pragma once

#include "services/agent/agent_program.h"

#include <QMap>
#include <QString>
#include <optional>

namespace quillbox {

// The executables the owner allowed to act as the agent module: path and SHA-256 of the file
// at the time it was allowed. Kept in the app's settings folder, in "agent_modules.json"
// ({"agentModules":[{"path":…,"sha256":…}]}, mode 0600); without a settings folder, for the
// life of the process only. A program that is not in the list, or whose content changed,
// counts as not paired.
class AgentPairings {
public:
    enum class Standing { paired, unpaired, changed };

    // `file` none: in memory only. The file is read at once; one that cannot be read or
    // decoded counts as empty.
    explicit AgentPairings(std::optional<QString> file);
    // The file in the app's settings folder, or none when the platform gives no folder.
    static std::optional<QString> defaultFile();

    Standing standingOf(const AgentProgram& program) const;
    // Pairs the program's path with its hash (replacing an older hash of the same path) and
    // saves. False when the file could not be written; the pairing still holds in memory.
    bool pair(const AgentProgram& program);
    // Forgets a path; saves.
    bool forget(const QString& path);
    const QMap<QString, QByteArray>& paired() const { return m_paired; }

private:
    bool save() const;

    std::optional<QString> m_file;
    QMap<QString, QByteArray> m_paired; // path -> sha256 (hex)
};

} // namespace quillbox
