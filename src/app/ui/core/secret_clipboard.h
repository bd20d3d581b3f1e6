#pragma once

#include "utils/clock.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>
#include <optional>

class QWidget;

namespace quillbox {

// The system clipboard as the app uses it; tests give their own.
class ClipboardPort {
public:
    virtual ~ClipboardPort() = default;
    // Puts plain text; a secret carries the hints that keep it out of clipboard histories.
    // True when the clipboard took it.
    virtual bool put(const QString& text, bool secret) = 0;
    virtual QString text() const = 0;
    virtual void clear() = 0;
};

// The desktop's clipboard. Secret text carries "x-kde-passwordManagerHint: secret" (read by
// the clipboard histories of Linux desktops) and, on Windows, the formats that keep it out of
// the clipboard history and cloud sync.
class SystemClipboardPort : public ClipboardPort {
public:
    static inline const QString passwordManagerHint = QStringLiteral("x-kde-passwordManagerHint");
    bool put(const QString& text, bool secret) override;
    QString text() const override;
    void clear() override;
};

// Every copy of the app goes through here. A secret copy is forgotten after the owner's delay
// (10, 30 or 90 s, or never) and when the vault locks or the app ends, but only while the
// clipboard still holds what the app put there: text the owner copied from elsewhere since is
// left alone. Only a digest of the copied secret is kept, to recognise it.
class SecretClipboard : public QObject {
    Q_OBJECT
public:
    static constexpr int tickMs = 1000;

    explicit SecretClipboard(std::unique_ptr<ClipboardPort> port = nullptr,
                             const Clock& clock = Clock::system(), QObject* parent = nullptr);
    ~SecretClipboard() override;

    // The service of the context's window, or none outside the app.
    static SecretClipboard* of(const QWidget* context);

    // none = never
    void setClearAfterSeconds(std::optional<int> seconds);
    std::optional<int> clearAfterSeconds() const { return m_clearAfter; }

    bool copy(const QString& text, bool secret);
    // What the clipboard holds now (the app's copy or anyone else's).
    QString text() const;
    // Forgets a secret copy now (lock, exit), if the clipboard still holds it.
    void forget();
    // Whole seconds until the secret copy is forgotten; none when nothing waits.
    std::optional<int> secondsLeft() const;
    // The timer's tick: forgets the copy when its time came.
    void tick();

signals:
    // The countdown moved, started or ended.
    void countdownChanged();

private:
    bool stillOurs() const;
    void stop();

    std::unique_ptr<ClipboardPort> m_port;
    const Clock& m_clock;
    std::optional<int> m_clearAfter = 30;
    QByteArray m_digest;              // of the secret copy that waits to be forgotten
    std::optional<QDateTime> m_until; // when it is forgotten
    QTimer m_tick;
};

// Copies with the service of the context's window (the plain clipboard outside the app);
// when that worked, announces `announcement` to the screen reader and answers true.
bool copyToClipboard(const QWidget* context, const QString& text, const QString& announcement,
                     bool secret = false);

} // namespace quillbox
