#pragma once

#include <QCoroTask>
#include <QWidget>
#include <optional>

namespace quillbox {

class AppButton;
class FolderRuleViewModel;
class OpenLimitViewModel;
class Route;
class TextLabel;
class VaultProvider;

// The overview "Folder rules": one line per folder with entries or a rule; a
// line opens the folder-rule dialog for its folder.
class FolderRulesDialog : public QWidget {
    Q_OBJECT
public:
    FolderRulesDialog(VaultProvider& vault, QWidget* parent = nullptr);
    ~FolderRulesDialog() override;

    OpenLimitViewModel* viewModel() const { return m_model; }

signals:
    void closeRequested();

private:
    void refresh();
    OpenLimitViewModel* m_model;
    TextLabel* m_subtitle;
    QWidget* m_lines;
};

// The folder-rule dialog of one folder: its rules step and, for never ask, its
// entries step.
class FolderRuleDialog : public QWidget {
    Q_OBJECT
public:
    FolderRuleDialog(VaultProvider& vault, const QString& folder, std::optional<QString> admit,
                     QWidget* parent = nullptr);
    ~FolderRuleDialog() override;

    FolderRuleViewModel* viewModel() const { return m_model; }
    // Saves through the master-password gate; `saved` follows a saved change.
    void save();

signals:
    void saved();
    void closeRequested();

private:
    void refresh();
    QCoro::Task<> runSave();
    QWidget* buildRules(VaultProvider& vault);
    QWidget* buildEntries(VaultProvider& vault);

    FolderRuleViewModel* m_model;
    QWidget* m_rulesStep = nullptr;
    QWidget* m_entriesStep = nullptr;
    QList<class RuleChoiceRow*> m_choices;
    QList<class AdmitRow*> m_admitRows;
    class KeyNote* m_dangerNote = nullptr;
    class KeyNote* m_keyNote = nullptr;
    QWidget* m_emptyNote = nullptr;
    AppButton* m_removeRule = nullptr;
    AppButton* m_cancel = nullptr;
    AppButton* m_chooseEntries = nullptr;
    AppButton* m_save = nullptr;
    AppButton* m_tickAll = nullptr;
    AppButton* m_back = nullptr;
    AppButton* m_saveEntries = nullptr;
    bool m_gateRunning = false;
};

// Opens the overview of folder rules over the context's screens.
Route* showFolderRulesDialog(QWidget* context);
// Opens the folder-rule dialog of `folder`, on its entries step with `admit`
// ticked when one is given; true when a rule was saved.
QCoro::Task<bool> showFolderRuleDialog(QWidget* context, QString folder,
                                       std::optional<QString> admit = std::nullopt);

} // namespace quillbox
