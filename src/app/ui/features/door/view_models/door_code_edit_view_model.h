#pragma once

#include "models/account.h"
#include "models/door_code.h"
#include "utils/observable.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <memory>
#include <optional>

namespace quillbox {

class VaultProvider;

// One code of the door editor. Its identity is the object itself.
struct DoorCodeRow {
    int id = 0;
    QString label;
    QString code;
    // The label it had when loaded; none for a row added in this editor.
    std::optional<QString> originalLabel;
    // Unknown keys of the stored code, written back unchanged.
    Json extra = Json::object();
    bool obscured = true;
};
using DoorCodeRowRef = std::shared_ptr<DoorCodeRow>;

// One step of the door editor: a text, or entering one of the codes.
struct DoorStepRow {
    int id = 0;
    QString text;
    // The code this step enters; null for a text step.
    DoorCodeRowRef code;
};
using DoorStepRowRef = std::shared_ptr<DoorStepRow>;

// The door-code editor: a new door code, or an existing one. Door codes are always app-only,
// whatever folder they are in. Saving an existing one merges three ways with what is stored.
class DoorCodeEditViewModel : public Observable {
    Q_OBJECT
public:
    static inline const QString kDefaultFolder = QStringLiteral("Door codes");

    DoorCodeEditViewModel(VaultProvider& vault, std::optional<QString> accountId = std::nullopt,
                          QObject* parent = nullptr);
    ~DoorCodeEditViewModel() override;

    bool isNew() const { return !m_accountId; }
    const std::optional<QString>& accountId() const { return m_accountId; }
    // An existing entry that could not be found (or holds no door code).
    bool missing() const { return m_accountId && !m_loaded; }
    const std::optional<Account>& loaded() const { return m_loaded; }

    const QString& place() const { return m_place; }
    const QString& door() const { return m_door; }
    const QString& note() const { return m_note; }
    const QString& folder() const { return m_folder; }
    void setPlace(const QString& text);
    void setDoor(const QString& text);
    void setNote(const QString& text);
    // Also the folder menu's choice ("" = no folder).
    void setFolder(const QString& text);
    QStringList folderChoices() const;

    QList<DoorCodeRowRef> codes() const { return m_codes; }
    QList<DoorStepRowRef> steps() const { return m_steps; }
    DoorCodeRowRef addCode();
    // Refused (false) while only one code is left; removes the code's steps too.
    bool removeCode(const DoorCodeRowRef& row);
    void toggleObscured(const DoorCodeRowRef& row);
    void setCodeLabel(const DoorCodeRowRef& row, const QString& text);
    void setCodeValue(const DoorCodeRowRef& row, const QString& text);
    DoorStepRowRef addStep(const DoorCodeRowRef& code = nullptr);
    void removeStep(const DoorStepRowRef& row);
    void setStepText(const DoorStepRowRef& row, const QString& text);
    void setStepCode(const DoorStepRowRef& row, const DoorCodeRowRef& code);
    // Moves the step at `from` so that it ends at `to` (clamped); ignored for a bad `from`.
    void reorderStep(int from, int to);

    std::optional<QString> validatePlace(const QString& text) const;
    std::optional<QString> validateCode(const QString& text) const;
    std::optional<QString> validateCodeLabel(const DoorCodeRowRef& row) const;
    // Runs every validator; true when none refuses.
    bool validate();
    std::optional<QString> placeError() const { return m_placeError; }
    std::optional<QString> labelError(const DoorCodeRowRef& row) const;
    std::optional<QString> codeError(const DoorCodeRowRef& row) const;

    void markChanged();
    bool isChanged() const { return m_changed; }
    bool saving() const { return m_saving; }
    bool savedNew() const { return m_savedNew; }
    bool canSave() const;
    const std::optional<QString>& saveError() const { return m_saveError; }
    QString savedMessage() const;
    DoorCode formDoorCode() const;
    QCoro::Task<bool> save();

    void dispose();
    bool isDisposed() const { return m_disposed; }

private:
    void load(const Account* entry);
    QCoro::Task<> reload(QString id);
    void notify();

    VaultProvider& m_vault;
    std::optional<QString> m_accountId;
    std::optional<Account> m_loaded;
    QString m_place;
    QString m_door;
    QString m_note;
    QString m_folder;
    QList<DoorCodeRowRef> m_codes;
    QList<DoorStepRowRef> m_steps;
    QList<DoorCodeRowRef> m_removedCodes;
    QList<DoorStepRowRef> m_removedSteps;
    std::optional<QString> m_placeError;
    QHash<int, QString> m_labelErrors;
    QHash<int, QString> m_codeErrors;
    std::optional<QString> m_saveError;
    bool m_changed = false;
    bool m_saving = false;
    bool m_savedNew = false;
    bool m_disposed = false;
    int m_nextId = 1;
};

} // namespace quillbox
