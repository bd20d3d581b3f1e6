/*
 * Supplies the texts and icon names of the shell's sections, the label of the search shortcut, and
 * a process-wide record of the last keystroke. The record is one optional time behind a mutex:
 * noteTyping() sets it, recentlyTyped() compares it with the present and reset() empties it.
 */
#include "ui/core/vault_selection.h"

#include <QMutex>
#include <chrono>

namespace quillbox {

namespace {
QMutex g_typingMutex;
// Empty until the first keystroke. The steady clock keeps the measured gap right when the system
// time is changed.
std::optional<std::chrono::steady_clock::time_point> g_lastTyping;
} // namespace

ShellSectionInfo shellSectionInfo(ShellSection section) {
    switch (section) {
    case ShellSection::vault:
        return {QStringLiteral("Vault"), QStringLiteral("Vault"), QStringLiteral("security"),
                QStringLiteral("shield")};
    case ShellSection::settings:
        return {QStringLiteral("Settings"), QStringLiteral("Settings"), QStringLiteral("tune"),
                QStringLiteral("settings")};
    }
    return {};
}

void TypingGuard::noteTyping() {
    QMutexLocker lock(&g_typingMutex);
    g_lastTyping = std::chrono::steady_clock::now();
}

bool TypingGuard::recentlyTyped() {
    QMutexLocker lock(&g_typingMutex);
    if (!g_lastTyping)
        return false;
    const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - *g_lastTyping);
    // The limit itself is outside: 999,999 microseconds counts as recent, 1,000,000 does not.
    return elapsed.count() < windowUs;
}

void TypingGuard::reset() {
    QMutexLocker lock(&g_typingMutex);
    g_lastTyping.reset();
}

QString SearchShortcut::label() {
#ifdef Q_OS_MACOS
    return QStringLiteral("\u2318K");
#else
    return QStringLiteral("Ctrl K");
#endif
}

} // namespace quillbox
