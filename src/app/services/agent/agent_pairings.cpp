/*
 * Keeps a map from executable path to content hash and mirrors it to a JSON file. The constructor
 * fills the map once; after that standingOf() answers from memory alone, without touching the
 * disk. pair() and forget() change the map first and then have save() rewrite the whole file from
 * it, so after a failed save the map and the file differ until a later save succeeds.
 */
#include "services/agent/agent_pairings.h"

#include "models/json_reader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QStandardPaths>

namespace quillbox {

namespace {
Q_LOGGING_CATEGORY(lc, "AgentPairings")

using OrderedJson = nlohmann::ordered_json;
} // namespace

AgentPairings::AgentPairings(std::optional<QString> file) : m_file(std::move(file)) {
    if (!m_file)
        return;
    QFile in(*m_file);
    // A file that cannot be opened, such as one not yet written, leaves the map empty without a
    // warning; only undecodable content is logged.
    if (!in.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = in.readAll();
    std::optional<Json> json;
    try {
        json = decodeJson(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    } catch (const JsonLimitError&) {
    }
    if (!json || !json->is_object()) {
        qCWarning(lc) << "The paired agent modules cannot be read; none is paired";
        return;
    }
    const auto list = json->find("agentModules");
    if (list == json->end() || !list->is_array())
        return;
    // Entries are judged one by one: a malformed one is skipped and the rest still count. The next
    // save() writes from the map, so skipped entries then vanish from the file.
    for (const auto& item : *list) {
        if (!item.is_object())
            continue;
        const auto path = item.find("path");
        const auto hash = item.find("sha256");
        if (path == item.end() || hash == item.end() || !path->is_string() || !hash->is_string())
            continue;
        const QString p = QString::fromStdString(path->get<std::string>());
        // standingOf() compares the bytes exactly and program hashes are lower-case hex, so an
        // upper-case hash in the file must be lowered to match.
        const QByteArray h = QByteArray::fromStdString(hash->get<std::string>()).toLower();
        // A SHA-256 is 32 bytes, hence 64 hex digits. If a path occurs twice, the later entry
        // replaces the earlier one.
        if (!p.isEmpty() && h.size() == 64)
            m_paired.insert(p, h);
    }
}

std::optional<QString> AgentPairings::defaultFile() {
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (dir.isEmpty())
        return std::nullopt;
    return dir + QStringLiteral("/agent_modules.json");
}

AgentPairings::Standing AgentPairings::standingOf(const AgentProgram& program) const {
    if (!program.known())
        return Standing::unpaired;
    const auto it = m_paired.constFind(program.path);
    if (it == m_paired.constEnd())
        return Standing::unpaired;
    // A known path with another hash is reported as changed rather than unpaired, so callers can
    // tell a replaced executable from a new one.
    return *it == program.sha256 ? Standing::paired : Standing::changed;
}

bool AgentPairings::pair(const AgentProgram& program) {
    if (!program.known())
        return false;
    m_paired.insert(program.path, program.sha256);
    return save();
}

bool AgentPairings::forget(const QString& path) {
    // Nothing was removed, so the file needs no rewrite and this counts as success.
    if (m_paired.remove(path) == 0)
        return true;
    return save();
}

bool AgentPairings::save() const {
    if (!m_file)
        return true;
    OrderedJson list = OrderedJson::array();
    for (auto it = m_paired.constBegin(); it != m_paired.constEnd(); ++it)
        list.push_back(
            OrderedJson{{"path", it.key().toStdString()}, {"sha256", it.value().toStdString()}});
    OrderedJson document;
    document["agentModules"] = std::move(list);
    const std::string text = document.dump(2) + "\n";

    if (!QDir().mkpath(QFileInfo(*m_file).absolutePath())) {
        qCWarning(lc) << "Cannot save the paired agent modules (no settings folder)";
        return false;
    }
    // QSaveFile writes to a temporary file and replaces the target only in commit(), so a failure
    // at any step leaves the old list in place. The permissions are narrowed before the first byte
    // is written.
    QSaveFile out(*m_file);
    if (!out.open(QIODevice::WriteOnly) ||
        !out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        out.write(text.data(), qint64(text.size())) != qint64(text.size()) || !out.commit()) {
        qCWarning(lc).noquote() << "Cannot save the paired agent modules:" << out.errorString();
        return false;
    }
    return true;
}

} // namespace quillbox
