#pragma once

#include "utils/observable.h"
#include "utils/password_styles.h"

#include <QCoroTask>
#include <QFuture>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace quillbox {

// The owner's choices for locking, the tray, the clipboard, the generator and the agent log, kept
// in "ui_settings.json" beside the theme (other keys of the file are kept). Values outside their
// choices read as the default. Without a file the choices live in memory only. Writes run off
// the UI thread; a later write never loses to an earlier one.
class AppSettings : public Observable {
    Q_OBJECT
public:
    // The settings file, or none when there is no place for it.
    using FileFn = std::function<std::optional<QString>()>;

    static inline const QList<int> lockAfterChoices{1, 5, 15, 60};    // minutes
    static inline const QList<int> clipboardClearChoices{10, 30, 90}; // seconds
    static constexpr int defaultLockAfterMinutes = 15;
    static constexpr int defaultClipboardClearSeconds = 30;
    static constexpr int defaultAgentLogRetentionDays = 30;
    static inline const QList<int> agentLogRetentionChoices{7, 30, 90, 365}; // days
    static constexpr int readableMinLength = 20;
    static constexpr int readableMaxLength = 64;
    static constexpr int passphraseMinWords = 4;
    static constexpr int passphraseMaxWords = 10;

    explicit AppSettings(FileFn file = nullptr, QObject* parent = nullptr);
    // Waits for the writes still running: a choice made just before the end is kept.
    ~AppSettings() override;
    // The application-support folder's settings file.
    static FileFn defaultFile();

    // Reads the stored choices (a choice made before they arrive wins).
    QCoro::Task<> load();

    // none = never
    std::optional<int> lockAfterMinutes() const { return m_lockAfterMinutes; }
    void setLockAfterMinutes(std::optional<int> minutes);
    bool lockOnMinimise() const { return m_lockOnMinimise; }
    void setLockOnMinimise(bool on);
    // Closing the window leaves the program running in the tray (where the desktop has one).
    bool keepInTray() const { return m_keepInTray; }
    void setKeepInTray(bool on);
    // none = never
    std::optional<int> clipboardClearSeconds() const { return m_clipboardClearSeconds; }
    void setClipboardClearSeconds(std::optional<int> seconds);

    GeneratorStyle generatorStyle() const { return m_generatorStyle; }
    void setGeneratorStyle(GeneratorStyle style);
    int readableLength() const { return m_readableLength; }
    void setReadableLength(int length);
    int passphraseWords() const { return m_passphraseWords; }
    void setPassphraseWords(int words);
    const QString& passphraseSeparator() const { return m_passphraseSeparator; }
    void setPassphraseSeparator(const QString& separator);
    bool passphraseCapitalise() const { return m_passphraseCapitalise; }
    void setPassphraseCapitalise(bool on);

    // The generator's recipe of the chosen style.
    GeneratorRecipe generatorRecipe() const {
        return {m_generatorStyle, m_readableLength, m_passphraseWords, m_passphraseSeparator,
                m_passphraseCapitalise};
    }

    int agentLogRetentionDays() const { return m_agentLogRetentionDays; }
    void setAgentLogRetentionDays(int days);

    // Waits for the writes started so far.
    void waitForWrites();

private:
    void changedByOwner();

    FileFn m_file;
    bool m_ownerChose = false;
    std::optional<int> m_lockAfterMinutes = defaultLockAfterMinutes;
    bool m_lockOnMinimise = false;
    bool m_keepInTray = false;
    std::optional<int> m_clipboardClearSeconds = defaultClipboardClearSeconds;
    GeneratorStyle m_generatorStyle = GeneratorStyle::standard;
    int m_readableLength = 24;
    int m_passphraseWords = 6;
    QString m_passphraseSeparator = QStringLiteral("-");
    bool m_passphraseCapitalise = false;
    int m_agentLogRetentionDays = defaultAgentLogRetentionDays;
    quint64 m_writeSeq = 0;
    QList<QFuture<void>> m_pending;
};

} // namespace quillbox
