/*
 * Keeps the settings in memory and mirrors them to a JSON file. load() reads the file on a worker
 * and takes over the values that pass its checks. The setters refuse or clamp values outside their
 * limits, then go through changedByOwner(), which notifies the listeners and queues a write of all
 * ten settings. Writes run on workers too, so a sequence number and a mutex, both shared by all
 * instances, keep an older snapshot from replacing a newer one.
 */
#include "services/app_settings.h"

#include "services/ui_settings_file.h"

#include <QCoroFuture>
#include <QLoggingCategory>
#include <QMutex>
#include <QPointer>
#include <QStandardPaths>
#include <QtConcurrent>
#include <algorithm>
#include <atomic>

namespace quillbox {

namespace {
Q_LOGGING_CATEGORY(lc, "AppSettings")

const char* const kLockAfter = "lockAfterMinutes";
const char* const kLockOnMinimise = "lockOnMinimise";
const char* const kKeepInTray = "keepInTray";
const char* const kClipboardClear = "clipboardClearSeconds";
const char* const kGeneratorStyle = "generatorStyle";
const char* const kReadableLength = "readableLength";
const char* const kPassphraseWords = "passphraseWords";
const char* const kPassphraseSeparator = "passphraseSeparator";
const char* const kPassphraseCapitalise = "passphraseCapitalise";
const char* const kAgentLogRetention = "agentLogRetentionDays";

// Separators the passphrase may use: one printable character, or none.
bool validSeparator(const QString& s) {
    // The size test is needed because contains() looks for substrings: "-_" is found in the list
    // but is two characters long, so it is refused.
    static const QString allowed = QStringLiteral("-_.,:;+/ ");
    return s.isEmpty() || (s.size() == 1 && allowed.contains(s));
}

// A stored "never or one of the choices" value: null is never (`value` empty); absent or
// anything else is not `usable`.
struct Choice {
    bool usable = false;
    std::optional<int> value;
};

// Keeps "never" apart from "nothing valid stored": null gives usable with an empty value, while a
// missing key or an unlisted number gives not usable, and load() then leaves the field as it is.
Choice choiceOrNever(const Json& object, const char* key, const QList<int>& choices) {
    Choice choice;
    const auto it = object.find(key);
    if (it == object.end())
        return choice;
    if (it->is_null()) {
        choice.usable = true;
    } else if (it->is_number_integer() && choices.contains(it->get<int>())) {
        choice.usable = true;
        choice.value = it->get<int>();
    }
    return choice;
}

// A number outside low to high counts as absent and is not pulled to the nearest bound, unlike in
// the setters, which clamp.
std::optional<int> intIn(const Json& object, const char* key, int low, int high) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number_integer())
        return std::nullopt;
    const int v = it->get<int>();
    if (v < low || v > high)
        return std::nullopt;
    return v;
}

// The newest write wins even when the worker runs two out of order.
std::atomic<quint64> g_lastWritten{0};
// Held across the sequence check and the file update, so that no other write can come between
// them.
QMutex g_order;
} // namespace

AppSettings::AppSettings(FileFn file, QObject* parent)
    : Observable(parent), m_file(std::move(file)) {}

// The location is looked up on each call of the returned function. Without one, load() changes
// nothing and the setters change only the values in memory.
AppSettings::FileFn AppSettings::defaultFile() {
    return []() -> std::optional<QString> {
        const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        if (dir.isEmpty())
            return std::nullopt;
        return dir + QLatin1Char('/') + UiSettingsFile::fileName;
    };
}

QCoro::Task<> AppSettings::load() {
    const std::optional<QString> path = m_file ? m_file() : std::nullopt;
    if (!path)
        co_return;
    // The object may be destroyed while the read is awaited, so it is checked through this guard
    // before any member is touched.
    QPointer<AppSettings> self(this);
    QFuture<Json> future = QtConcurrent::run([p = *path]() { return UiSettingsFile::read(p); });
    const Json object = co_await future;
    // Once a setter has run, what was read is dropped as a whole, so that a late read cannot undo
    // the owner's choice.
    if (!self || m_ownerChose)
        co_return;
    // Each key is checked by itself: one bad value leaves its own field unchanged and does not
    // stop the others.
    if (const Choice c = choiceOrNever(object, kLockAfter, lockAfterChoices); c.usable)
        m_lockAfterMinutes = c.value;
    if (const auto it = object.find(kLockOnMinimise); it != object.end() && it->is_boolean())
        m_lockOnMinimise = it->get<bool>();
    if (const auto it = object.find(kKeepInTray); it != object.end() && it->is_boolean())
        m_keepInTray = it->get<bool>();
    if (const Choice c = choiceOrNever(object, kClipboardClear, clipboardClearChoices); c.usable)
        m_clipboardClearSeconds = c.value;
    if (const auto it = object.find(kGeneratorStyle); it != object.end() && it->is_string())
        if (const auto s = generatorStyleFromName(QString::fromStdString(it->get<std::string>())))
            m_generatorStyle = *s;
    if (const auto v = intIn(object, kReadableLength, readableMinLength, readableMaxLength))
        m_readableLength = *v;
    if (const auto v = intIn(object, kPassphraseWords, passphraseMinWords, passphraseMaxWords))
        m_passphraseWords = *v;
    if (const auto it = object.find(kPassphraseSeparator); it != object.end() && it->is_string()) {
        const QString sep = QString::fromStdString(it->get<std::string>());
        if (validSeparator(sep))
            m_passphraseSeparator = sep;
    }
    if (const auto it = object.find(kPassphraseCapitalise); it != object.end() && it->is_boolean())
        m_passphraseCapitalise = it->get<bool>();
    // The number must pass both the range and the list of choices; 4000 already fails the range.
    if (const auto v = intIn(object, kAgentLogRetention, 1, 3650);
        v && agentLogRetentionChoices.contains(*v))
        m_agentLogRetentionDays = *v;
    // One notification after all fields are set, so listeners do not see a half-loaded state.
    notifyListeners();
}

void AppSettings::setLockAfterMinutes(std::optional<int> minutes) {
    // An empty value means never and passes. A number that is not among the choices changes
    // nothing, notifies nobody and writes nothing.
    if (minutes && !lockAfterChoices.contains(*minutes))
        return;
    m_lockAfterMinutes = minutes;
    changedByOwner();
}

void AppSettings::setLockOnMinimise(bool on) {
    m_lockOnMinimise = on;
    changedByOwner();
}

void AppSettings::setKeepInTray(bool on) {
    m_keepInTray = on;
    changedByOwner();
}

void AppSettings::setClipboardClearSeconds(std::optional<int> seconds) {
    if (seconds && !clipboardClearChoices.contains(*seconds))
        return;
    m_clipboardClearSeconds = seconds;
    changedByOwner();
}

void AppSettings::setGeneratorStyle(GeneratorStyle style) {
    m_generatorStyle = style;
    changedByOwner();
}

void AppSettings::setReadableLength(int length) {
    m_readableLength = std::clamp(length, readableMinLength, readableMaxLength);
    changedByOwner();
}

void AppSettings::setPassphraseWords(int words) {
    m_passphraseWords = std::clamp(words, passphraseMinWords, passphraseMaxWords);
    changedByOwner();
}

void AppSettings::setPassphraseSeparator(const QString& separator) {
    if (!validSeparator(separator))
        return;
    m_passphraseSeparator = separator;
    changedByOwner();
}

void AppSettings::setPassphraseCapitalise(bool on) {
    m_passphraseCapitalise = on;
    changedByOwner();
}

void AppSettings::setAgentLogRetentionDays(int days) {
    if (!agentLogRetentionChoices.contains(days))
        return;
    m_agentLogRetentionDays = days;
    changedByOwner();
}

// The common end of every setter; the field must be set before the call, since both the listeners
// and the snapshot read it.
void AppSettings::changedByOwner() {
    m_ownerChose = true;
    notifyListeners();
    const std::optional<QString> path = m_file ? m_file() : std::nullopt;
    if (!path)
        return;
    Json values = Json::object();
    values[kLockAfter] = m_lockAfterMinutes ? Json(*m_lockAfterMinutes) : Json(nullptr);
    values[kLockOnMinimise] = m_lockOnMinimise;
    values[kKeepInTray] = m_keepInTray;
    values[kClipboardClear] =
        m_clipboardClearSeconds ? Json(*m_clipboardClearSeconds) : Json(nullptr);
    values[kGeneratorStyle] = generatorStyleName(m_generatorStyle).toStdString();
    values[kReadableLength] = m_readableLength;
    values[kPassphraseWords] = m_passphraseWords;
    values[kPassphraseSeparator] = m_passphraseSeparator.toStdString();
    values[kPassphraseCapitalise] = m_passphraseCapitalise;
    values[kAgentLogRetention] = m_agentLogRetentionDays;
    // Static like g_lastWritten, so the numbers of several instances stay comparable. The first
    // write gets 1, which is above the initial 0.
    static std::atomic<quint64> sequence{0};
    const quint64 seq = ++sequence;
    // Forgets finished writes, so the list does not grow with every change.
    m_pending.removeIf([](const QFuture<void>& f) { return f.isFinished(); });
    // The worker gets copies of the path, the values and the number, and so does not touch this
    // object.
    m_pending.append(QtConcurrent::run([p = *path, values, seq]() {
        QMutexLocker order(&g_order);
        // If write 2 takes the mutex before write 1, g_lastWritten is 2 and write 1 returns, as 1
        // < 2. Skipping it is possible because each snapshot holds all the settings.
        if (seq < g_lastWritten.load())
            return;
        g_lastWritten = seq;
        // Only the keys in the snapshot are set; other keys in the object stay as they are.
        const QString failure = UiSettingsFile::update(p, [&values](Json& object) {
            for (auto it = values.begin(); it != values.end(); ++it)
                object[it.key()] = it.value();
        });
        if (!failure.isEmpty())
            qCWarning(lc).noquote() << "Cannot save the settings:" << failure;
    }));
}

AppSettings::~AppSettings() {
    waitForWrites();
}

// Blocks the calling thread until every write still listed has ended, whether it saved, failed or
// was skipped as outdated.
void AppSettings::waitForWrites() {
    for (QFuture<void>& f : m_pending)
        f.waitForFinished();
    m_pending.clear();
}

} // namespace quillbox
