/*
 * Answers the settings screen's questions by reading the vault, the authentication settings and
 * the theme controller at the moment of each call. No answer is cached, so a listener told of a
 * change has only to ask again. The three sources are held as QPointers and tested before use, so
 * the getters still have an answer when a source is absent or already destroyed. The export is a
 * coroutine that turns its failures into an ExportResult, while the theme and delete actions let
 * an exception reach whoever awaits them.
 */
#include "ui/features/settings/view_models/settings_view_model.h"

#include "models/errors.h"
#include "providers/auth_provider.h"
#include "providers/vault_provider.h"
#include "services/vault_files.h"

#include <QLoggingCategory>
#include <QSet>

namespace quillbox {

namespace {
Q_LOGGING_CATEGORY(lc, "SettingsViewModel")

QString counted(qsizetype n, const char* one, const char* many) {
    // Exactly 1 takes the singular and every other number the plural, so 0 gives "0 items" and 1
    // gives "1 item".
    return QStringLiteral("%1 %2").arg(n).arg(QString::fromLatin1(n == 1 ? one : many));
}
} // namespace

SettingsViewModel::SettingsViewModel(AuthProvider& auth, VaultProvider* vault,
                                     ThemeModeController* theme, VaultFiles& files,
                                     const Clock& clock, QObject* parent)
    : Observable(parent), m_auth(&auth), m_vault(vault), m_theme(theme), m_files(files),
      m_clock(clock) {
    // The vault and the theme may be null, and Qt can't connect from a null sender.
    if (vault)
        connect(vault, &VaultProvider::changed, this, &SettingsViewModel::notifyListeners);
    if (theme)
        connect(theme, &ThemeModeController::changed, this, &SettingsViewModel::notifyListeners);
}

SettingsViewModel::~SettingsViewModel() {
    dispose();
}

void SettingsViewModel::dispose() {
    // The owner may dispose early and the destructor calls this again; the flag makes the second
    // call return at once.
    if (m_disposed)
        return;
    m_disposed = true;
    // Cuts only the connections from the vault to this object, so its other listeners keep theirs.
    if (m_vault)
        disconnect(m_vault, nullptr, this, nullptr);
    if (m_theme)
        disconnect(m_theme, nullptr, this, nullptr);
}

QString SettingsViewModel::statsLine() const {
    const VaultStats stats = m_vault ? m_vault->stats() : VaultStats{};
    // The set counts each name once, by exact spelling: entries in "Work", "Work" and "Home" make
    // 2 folders, and "work" would make a third.
    QSet<QString> folders;
    if (m_vault)
        for (const AccountRef& entry : m_vault->allAccounts())
            if (!entry->doorCode() && entry->category() && !entry->category()->isEmpty())
                folders.insert(*entry->category());
    return QStringList{counted(stats.total, "item", "items"),
                       QStringLiteral("%1 with 2FA").arg(stats.withTotp),
                       counted(stats.favorites, "favourite", "favourites"),
                       counted(folders.size(), "folder", "folders")}
        .join(QStringLiteral(" · "));
}

std::optional<QString> SettingsViewModel::serverLine() const {
    if (!m_auth || !m_auth->settings().current())
        return std::nullopt;
    const ServerConfig& config = *m_auth->settings().current();
    QStringList parts;
    // value(0) yields an empty string for an empty host list, where an index would be out of
    // range.
    QString host = config.hosts().value(0);
    // Port 3306 is left unsaid: three hosts on it give "first · +2 · database", and on 3307
    // "first:3307 · +2 · database".
    if (config.port() != 3306)
        host += QStringLiteral(":%1").arg(config.port());
    parts.append(host);
    if (config.hosts().size() > 1)
        parts.append(QStringLiteral("+%1").arg(config.hosts().size() - 1));
    parts.append(config.database());
    if (config.tls())
        parts.append(QStringLiteral("TLS"));
    return parts.join(QStringLiteral(" · "));
}

ThemeMode SettingsViewModel::themeMode() const {
    return m_theme ? m_theme->mode() : ThemeMode::system;
}

QCoro::Task<> SettingsViewModel::setThemeMode(ThemeMode mode) {
    if (m_theme)
        co_await m_theme->setMode(mode);
}

QCoro::Task<> SettingsViewModel::deleteAllData() {
    if (m_auth)
        co_await m_auth->resetVault();
}

QString SettingsViewModel::exportFileName(ExportFormat format) const {
    return quillbox::exportFileName(format, m_clock.now());
}

QCoro::Task<ExportResult> SettingsViewModel::exportVault(ExportFormat format, bool skipUnreadable) {
    // The files service belongs to the window and outlives this model; the vault
    // may go.
    const QPointer<VaultProvider> vault = m_vault;
    // The guarded vault pointer, the files reference and the name enter the coroutine frame before
    // the first co_await, so nothing after it reads a member of this model.
    VaultFiles& files = m_files;
    const QString name = exportFileName(format);
    try {
        // Thrown inside the try, so a missing vault comes back as a failed result like any other
        // error.
        if (!vault)
            throw StateError(kVaultLocked);
        QString text;
        qsizetype leftOut = 0;
        if (format == ExportFormat::json) {
            VaultProvider::JsonBackup backup = co_await vault->exportToJson(skipUnreadable);
            text = std::move(backup.text);
            leftOut = backup.leftOut;
        } else {
            VaultProvider::CsvExport csv = vault->exportToCsv(skipUnreadable);
            text = std::move(csv.text);
            leftOut = csv.leftOut;
        }
        const std::optional<QString> path =
            co_await files.saveText(exportFormatFileType(format), name, text);
        // No path means that nothing was chosen, which is reported as cancelled and not as an
        // error.
        if (!path)
            co_return ExportResult::cancelled();
        ExportResult saved = ExportResult::saved(*path);
        saved.leftOut = leftOut;
        co_return saved;
    } catch (const UnreadableEntriesError&) {
        // Not a failure to log: the owner is asked whether to go on without them.
        co_return ExportResult::failed(std::current_exception());
    } catch (...) {
        // The log gets only the type's name; the exception itself travels in the result for the
        // caller to examine.
        const std::exception_ptr error = std::current_exception();
        qCWarning(lc).noquote() << QStringLiteral("Export failed (%1)").arg(errorTypeName(error));
        co_return ExportResult::failed(error);
    }
}

} // namespace quillbox
