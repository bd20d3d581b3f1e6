// The user's own templates (plain JSON rows) and the per-entry sign-in guides (encrypted, with
// the previous version kept beside the current one).
#include "services/mysql_service.h"

#include "services/account_row.h"

namespace quillbox {

namespace {

constexpr unsigned kNoSuchTable = 1146;

const QString kSelectTemplates = QStringLiteral("SELECT id, data FROM templates WHERE user_id = ?");
const QString kSaveTemplate = QStringLiteral(
    "INSERT INTO templates (id, user_id, data, updated_at) VALUES (?, ?, ?, ?) ON DUPLICATE KEY "
    "UPDATE data = VALUES(data), updated_at = VALUES(updated_at)");
const QString kDeleteTemplate =
    QStringLiteral("DELETE FROM templates WHERE id = ? AND user_id = ?");
const QString kSelectGuide =
    QStringLiteral("SELECT guide FROM login_guides WHERE account_id = ? AND user_id = ? LIMIT 1");
// In the update branch the assignments run left to right: previous receives the guide as it
// was before this save, whoever wrote it.
const QString kSaveGuide = QStringLiteral(
    "INSERT INTO login_guides (account_id, user_id, guide, previous, updated_at, updated_by) "
    "VALUES (?, ?, ?, NULL, NOW(), 'user') ON DUPLICATE KEY UPDATE previous = guide, guide = "
    "VALUES(guide), updated_at = NOW(), updated_by = 'user'");

int requireUser(const MySQLService& service) {
    if (!service.userId())
        throw StateError(kVaultLocked);
    return *service.userId();
}

} // namespace

QCoro::Task<QMap<QString, QString>> MySQLService::getTemplates() {
    db::Connection& c = connection();
    const QList<QVariant> params{requireUser(*this)};
    QMap<QString, QString> templates;
    try {
        const db::Result result = co_await c.execute(kSelectTemplates, params);
        for (const QList<QVariant>& row : result.rows)
            templates.insert(stored::textOrEmpty(row.value(0)), stored::textOrEmpty(row.value(1)));
    } catch (const db::DbError& e) {
        if (!e.fromServer() || e.number() != kNoSuchTable)
            throw;
    }
    co_return templates;
}

QCoro::Task<> MySQLService::saveTemplate(QString id, QString data) {
    connection();
    QList<QVariant> params{id, requireUser(*this), data, QDateTime::currentDateTimeUtc()};
    co_await writeOne(kSaveTemplate, std::move(params));
}

QCoro::Task<> MySQLService::deleteTemplate(QString id) {
    connection();
    QList<QVariant> params{id, requireUser(*this)};
    co_await writeOne(kDeleteTemplate, std::move(params));
}

QCoro::Task<std::optional<QString>> MySQLService::getLoginGuide(QString accountId) {
    db::Connection& c = connection();
    const QList<QVariant> params{accountId, requireUser(*this)};
    vaultKey(); // "Vault is locked" before anything is read
    const ServiceAlive alive(this);
    const db::Result result = co_await c.execute(kSelectGuide, params);
    alive.check();
    const std::optional<QString> guide =
        result.isEmpty() ? std::nullopt : stored::text(result.value(0, 0));
    if (!guide || !EncryptionService::isEncryptedValue(*guide))
        co_return std::nullopt;
    const SecretKey& key = vaultKey(); // the vault may have been locked meanwhile
    try {
        co_return m_encryption.decryptValue(guide, key);
    } catch (...) {
        // A guide this key cannot open reads as no guide.
    }
    co_return std::nullopt;
}

QCoro::Task<> MySQLService::saveLoginGuide(QString accountId, QString text) {
    connection();
    const int userId = requireUser(*this);
    const QString trimmed = text.trimmed();
    const QString value = trimmed.isEmpty() ? QString(QLatin1String(""))
                                            : *m_encryption.encryptValue(trimmed, vaultKey());
    QList<QVariant> params{accountId, userId, value};
    co_await writeOne(kSaveGuide, std::move(params));
}

} // namespace quillbox
