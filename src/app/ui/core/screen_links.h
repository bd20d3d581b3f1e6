#pragma once

#include <QCoroTask>
#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace quillbox {

// A new entry for the editor: its template and the folder chosen in the list, if any.
struct NewEntryRequest {
    QString templateKey;
    std::optional<QString> folder;
};

// How a screen opens a screen of another feature. The program fills every link in
// (ui/app/program_screens.cpp); a test fills only those it watches. An empty link does
// nothing. Each link gets the widget it is opened from, so it finds its navigator and vault.
struct ScreenLinks {
    // The entry's detail page over the compact layout (a door entry gets the door detail).
    std::function<void(QWidget* context, const QString& id)> openEntry;
    // The editor of an existing entry (the door editor for a door entry).
    std::function<void(QWidget* context, const QString& id)> editEntry;
    // The editor of a new entry (the door editor for the door-code template).
    std::function<void(QWidget* context, const NewEntryRequest& request)> newEntry;
    // The templates screen.
    std::function<void(QWidget* context)> editTemplates;
    // The template editor for a new template.
    std::function<void(QWidget* context)> newTemplate;
    // The folder-rule dialog for AI agents, optionally to admit one entry.
    std::function<void(QWidget* context, const QString& folder, std::optional<QString> admit)>
        folderRule;
    // The "Agent activity" screen.
    std::function<void(QWidget* context)> agentActivity;
    // The "Vault health" screen.
    std::function<void(QWidget* context)> vaultHealth;
    // The "Trash" screen (deleted entries).
    std::function<void(QWidget* context)> trash;
    // The import flow (passwords from a browser or another manager).
    std::function<void(QWidget* context)> importPasswords;
    // The sign-in guide dialog of an entry: its name, how to read the guide and how to store it.
    std::function<void(QWidget* context, const QString& name,
                       std::function<QCoro::Task<std::optional<QString>>()> load,
                       std::function<QCoro::Task<>(QString)> save)>
        loginGuide;
};

} // namespace quillbox
