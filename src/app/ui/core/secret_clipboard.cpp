/*
 * Writes text to the clipboard through a port and, for a secret with a delay, counts down to
 * clearing it. A copy stores a digest and a deadline and starts the timer; each tick compares the
 * clipboard with the digest, then the clock with the deadline. A set m_until is what marks a
 * waiting copy, and stop resets digest, deadline and timer together.
 */
#include "ui/core/secret_clipboard.h"

#include "ui/app/app_context.h"
#include "ui/core/announce.h"

#include <QClipboard>
#include <QCryptographicHash>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QMimeData>
#include <algorithm>

namespace quillbox {

namespace {
Q_LOGGING_CATEGORY(lc, "SecretClipboard")

QByteArray digestOf(const QString& text) {
    return QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256);
}
} // namespace

bool SystemClipboardPort::put(const QString& text, bool secret) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return false;
    // No parent is needed: setMimeData hands the object to the clipboard.
    auto* data = new QMimeData();
    data->setText(text);
    if (secret) {
        data->setData(passwordManagerHint, QByteArrayLiteral("secret"));
#ifdef Q_OS_WIN
        // Windows: stay out of clipboard monitors, the clipboard history and cloud sync.
        const QByteArray zero(4, '\0');
        // Qt registers the quoted value as the native Windows format name; a plain MIME name would
        // not reach the programs that look for it.
        data->setData(
            QStringLiteral(
                "application/"
                "x-qt-windows-mime;value=\"ExcludeClipboardContentFromMonitorProcessing\""),
            zero);
        data->setData(
            QStringLiteral("application/x-qt-windows-mime;value=\"CanIncludeInClipboardHistory\""),
            zero);
        data->setData(
            QStringLiteral("application/x-qt-windows-mime;value=\"CanUploadToCloudClipboard\""),
            zero);
#endif
    }
    clipboard->setMimeData(data, QClipboard::Clipboard);
    // The platform may refuse the data; read it back to know.
    return clipboard->text(QClipboard::Clipboard) == text;
}

QString SystemClipboardPort::text() const {
    const QClipboard* clipboard = QGuiApplication::clipboard();
    return clipboard ? clipboard->text(QClipboard::Clipboard) : QString();
}

void SystemClipboardPort::clear() {
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->clear(QClipboard::Clipboard);
}

// The clock is kept by reference and must outlive this object. The timer stays idle until a secret
// copy starts it.
SecretClipboard::SecretClipboard(std::unique_ptr<ClipboardPort> port, const Clock& clock,
                                 QObject* parent)
    : QObject(parent), m_port(port ? std::move(port) : std::make_unique<SystemClipboardPort>()),
      m_clock(clock) {
    m_tick.setInterval(tickMs);
    connect(&m_tick, &QTimer::timeout, this, &SecretClipboard::tick);
}

SecretClipboard::~SecretClipboard() {
    forget();
}

SecretClipboard* SecretClipboard::of(const QWidget* context) {
    AppContext* app = context ? AppContext::of(context) : nullptr;
    return app ? app->clipboard() : nullptr;
}

void SecretClipboard::setClearAfterSeconds(std::optional<int> seconds) {
    m_clearAfter = seconds;
    if (!m_until)
        return;
    // A waiting copy follows the new choice, counted from now.
    if (!seconds) {
        stop();
        return;
    }
    // A copy made at 12:00:00 with 30 s, changed to 90 s at 12:00:20, now ends at 12:01:50. The
    // running timer is left as it is.
    m_until = m_clock.now().addSecs(*seconds);
    emit countdownChanged();
}

bool SecretClipboard::copy(const QString& text, bool secret) {
    if (!m_port->put(text, secret))
        return false;
    if (!secret) {
        // Our own plain copy replaced the secret one: nothing left to forget.
        stop();
        return true;
    }
    if (!m_clearAfter) {
        stop();
        return true;
    }
    // Only the latest secret is tracked: a second copy replaces the first one's digest and gets
    // the full delay.
    m_digest = digestOf(text);
    m_until = m_clock.now().addSecs(*m_clearAfter);
    m_tick.start();
    emit countdownChanged();
    return true;
}

QString SecretClipboard::text() const {
    return m_port->text();
}

// Compares content, not origin: the same text copied again from elsewhere still counts as ours.
// The empty check keeps a stopped countdown from matching.
bool SecretClipboard::stillOurs() const {
    return !m_digest.isEmpty() && digestOf(m_port->text()) == m_digest;
}

// Does nothing without a waiting copy, so repeated calls do no harm. The countdown ends even when
// the clipboard holds other text and is left alone.
void SecretClipboard::forget() {
    if (!m_until)
        return;
    if (stillOurs()) {
        m_port->clear();
        qCInfo(lc) << "Clipboard cleared";
    }
    stop();
}

void SecretClipboard::tick() {
    if (!m_until)
        return;
    if (!stillOurs()) {
        // The owner copied something else since: nothing of ours to forget.
        stop();
        return;
    }
    // The deadline is noticed at the first tick on or after it, so after a changed delay clearing
    // can come up to about a second late.
    if (m_clock.now() >= *m_until) {
        forget();
        return;
    }
    emit countdownChanged();
}

std::optional<int> SecretClipboard::secondsLeft() const {
    if (!m_until)
        return std::nullopt;
    const qint64 ms = m_clock.now().msecsTo(*m_until);
    // Rounds up, so the count reaches 0 only at the deadline: 29001 ms gives 30, 29000 ms gives
    // 29. A passed deadline gives 0, not a negative number.
    return int(std::max<qint64>(0, (ms + 999) / 1000));
}

void SecretClipboard::stop() {
    // Read before the reset, so that plain copies with nothing waiting emit no signal. The emit
    // comes last, when secondsLeft already answers none.
    const bool was = m_until.has_value();
    m_digest.clear();
    m_until.reset();
    m_tick.stop();
    if (was)
        emit countdownChanged();
}

bool copyToClipboard(const QWidget* context, const QString& text, const QString& announcement,
                     bool secret) {
    bool ok = false;
    if (SecretClipboard* service = SecretClipboard::of(context)) {
        ok = service->copy(text, secret);
    } else {
        // This port lives for one call and has no countdown; the hints for a secret are still
        // attached.
        SystemClipboardPort port;
        ok = port.put(text, secret);
    }
    if (!ok)
        return false;
    // A null context finds no service and has nowhere to announce, yet a successful copy still
    // answers true.
    if (context)
        announce(context, announcement);
    return true;
}

} // namespace quillbox
