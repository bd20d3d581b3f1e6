#pragma once

#include "utils/observable.h"

#include <QElapsedTimer>
#include <QString>
#include <optional>

namespace quillbox {

// The entry shown in the detail pane of the open vault.
class VaultSelection : public Observable {
    Q_OBJECT
public:
    using Observable::Observable;

    const std::optional<QString>& selectedId() const { return m_id; }
    // Stores the id; listeners hear of it only when it differs.
    void select(std::optional<QString> id) {
        if (m_id == id)
            return;
        m_id = std::move(id);
        notifyListeners();
    }
    void clear() { select(std::nullopt); }
    bool isSelected(const QString& id) const { return m_id && *m_id == id; }

private:
    std::optional<QString> m_id;
};

// The two sections of the open vault's shell.
enum class ShellSection { vault, settings };

struct ShellSectionInfo {
    QString title;
    QString navigationLabel;
    QString icon;         // outlined
    QString selectedIcon; // filled
};
ShellSectionInfo shellSectionInfo(ShellSection section);

// The shell's current section, `vault` at first.
class ShellController : public Observable {
    Q_OBJECT
public:
    explicit ShellController(ShellSection section = ShellSection::vault, QObject* parent = nullptr)
        : Observable(parent), m_section(section) {}

    ShellSection section() const { return m_section; }
    void select(ShellSection section) {
        if (m_section == section)
            return;
        m_section = section;
        notifyListeners();
    }

private:
    ShellSection m_section;
};

// The time of the last keystroke in the lock screen's password field, for the whole process.
class TypingGuard {
public:
    static constexpr qint64 windowUs = 1'000'000;
    static void noteTyping();
    // A keystroke was noted less than a second ago.
    static bool recentlyTyped();
    static void reset();
};

// The search shortcut's label: "⌘K" on macOS, else "Ctrl K".
struct SearchShortcut {
    static QString label();
};

} // namespace quillbox
