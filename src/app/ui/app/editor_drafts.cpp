/*
 * Turns the inputs of an entry editor into an encrypted draft and writes them back later. keep()
 * stores the texts as a JSON array, encrypts it and adds the draft to the end of a queue, and
 * take() hands drafts out from the front. restoreInto() needs the key made in this object's
 * constructor, so only the object that sealed a draft can open it.
 */
#include "ui/app/editor_drafts.h"

#include "models/json_support.h"
#include "services/encryption_service.h"
#include "ui/features/account/view_models/account_edit_view_model.h"
#include "ui/features/account/views/account_edit_view.h"

#include <QLoggingCategory>
#include <openssl/crypto.h>

namespace quillbox {

namespace {
Q_LOGGING_CATEGORY(lc, "EditorDrafts")

// Wipes a buffer that held a draft in clear before it is freed.
void wipe(QByteArray& bytes) {
    // data() detaches a shared array, which would wipe only a copy, so pass a buffer that nothing
    // else shares.
    if (!bytes.isEmpty())
        OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
    bytes.clear();
}
} // namespace

EditorDrafts::EditorDrafts(QObject* parent)
    : QObject(parent),
      m_key(SecretKey::fromBytes(EncryptionService::randomBytes(SecretKey::kSize))) {}

void EditorDrafts::keep(const AccountEditView& editor) {
    const AccountEditViewModel& model = *editor.viewModel();
    Json fields = Json::array();
    // A text's place in the array is its EditInput value: input 2 is written third and read back
    // from fields[2].
    for (int i = 0; i < kEditInputCount; ++i)
        fields.push_back(model.text(EditInput(i)).toStdString());
    QByteArray plain = QByteArray::fromStdString(fields.dump());
    fields = Json();
    Draft draft{model.accountId(), model.templateKey(), model.text(EditInput::name),
                EncryptionService().encryptWithKey(plain, m_key)};
    wipe(plain);
    m_drafts.append(std::move(draft));
}

std::optional<EditorDrafts::Draft> EditorDrafts::take() {
    if (m_drafts.isEmpty())
        return std::nullopt;
    return m_drafts.takeFirst();
}

void EditorDrafts::restoreInto(const Draft& draft, AccountEditView& editor) const {
    QByteArray plain;
    try {
        plain = EncryptionService().decryptWithKey(draft.sealed, m_key);
    } catch (...) {
        qCWarning(lc) << "A draft could not be opened";
        return;
    }
    // With exceptions off, text that does not parse gives a discarded value, which the array check
    // below turns away. The parsed strings are copies, so the plain text can be wiped before they
    // are read.
    const Json fields =
        Json::parse(plain.constData(), plain.constData() + plain.size(), nullptr, false);
    wipe(plain);
    // A wrong count leaves the editor untouched, since places would no longer match inputs.
    if (!fields.is_array() || fields.size() != size_t(kEditInputCount))
        return;
    AccountEditViewModel& model = *editor.viewModel();
    for (int i = 0; i < kEditInputCount; ++i)
        if (fields[size_t(i)].is_string())
            model.setText(EditInput(i),
                          QString::fromStdString(fields[size_t(i)].get<std::string>()));
}

} // namespace quillbox
