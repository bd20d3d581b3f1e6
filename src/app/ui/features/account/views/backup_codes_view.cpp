/*
 * Shows an account's backup codes in two places: an editor that changes them and a section of the
 * detail screen that offers them for copying. In the editor, controls call the view model and do
 * not touch each other; the model's changed signal leads to refresh(), which copies the model's
 * state into the widgets. Edits stay in the model until save() succeeds, after which the editor
 * asks the navigator to close it. The section builds one tile for each code the detail model wants
 * shown, and its edit action opens the editor for the same account.
 */
#include "ui/features/account/views/backup_codes_view.h"

#include "providers/vault_provider.h"
#include "ui/app/app_context.h"
#include "ui/core/announce.h"
#include "ui/core/detached.h"
#include "ui/core/navigation/navigator.h"
#include "ui/core/theme/app_colors.h"
#include "ui/core/theme/app_icons.h"
#include "ui/core/theme/app_theme.h"
#include "ui/core/widgets/app_button.h"
#include "ui/core/widgets/app_icon_button.h"
#include "ui/core/widgets/confirm_dialog.h"
#include "ui/core/widgets/containers.h"
#include "ui/core/widgets/copy_feedback.h"
#include "ui/core/widgets/editor_frame.h"
#include "ui/core/widgets/labeled_field.h"
#include "ui/core/widgets/painting.h"
#include "ui/core/widgets/text_label.h"
#include "ui/features/account/view_models/account_detail_view_model.h"
#include "ui/features/account/view_models/backup_codes_view_model.h"
#include "ui/features/account/views/detail_section.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace quillbox {

namespace {

QString usedText(const RecoveryCode& code) {
    const std::optional<QDateTime> at = code.usedAtTime();
    // Both the flag and a readable time are needed. A code marked used without a time gives an
    // empty text, and its row then has no second line.
    if (!code.used || !at)
        return {};
    const QDateTime local = at->toLocalTime();
    return QStringLiteral("Used %1-%2 %3")
        .arg(local.date().year())
        .arg(local.toString(QStringLiteral("MM-dd")), local.toString(QStringLiteral("HH:mm")));
}

// One row of the editor's list: used toggle, the code (struck through when used, with the
// time it was used) and a remove button.
QWidget* codeRow(BackupCodesViewModel* model, const RecoveryCode& code) {
    auto* row = new QWidget();
    row->setObjectName(QStringLiteral("codeRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    // The handlers get their own copy of the code's text, because the reference passed in is not
    // theirs to keep. They name the code by its text and not by its position, so a changed order
    // cannot make them hit another row.
    const QString text = code.code;
    // The label for screen readers includes the code, so that the buttons of different rows can be
    // told apart; the tooltip set below is the shorter form without it.
    auto* toggle =
        new AppIconButton(code.used ? Icons::checkCircle : QStringLiteral("radio_button_unchecked"),
                          code.used ? QStringLiteral("Mark %1 as unused").arg(text)
                                    : QStringLiteral("Mark %1 as used").arg(text),
                          [model, text]() { model->toggleUsed(text); });
    toggle->setObjectName(QStringLiteral("usedToggle"));
    toggle->setTip(code.used ? QStringLiteral("Mark as unused") : QStringLiteral("Mark as used"));
    toggle->setToggled(code.used);
    layout->addWidget(toggle);
    auto* column = new QVBoxLayout();
    column->setSpacing(0);
    auto* label = new TextLabel(text, TextRole::code, code.used ? Tone::muted : Tone::normal);
    label->setObjectName(QStringLiteral("codeText"));
    if (code.used) {
        // Changes a copy of the label's own font, so the size and family of its text role are
        // kept.
        QFont font = label->font();
        font.setStrikeOut(true);
        label->setFont(font);
    }
    column->addWidget(label);
    if (const QString used = usedText(code); !used.isEmpty()) {
        auto* when = new TextLabel(used, TextRole::bodySmall, Tone::muted);
        when->setObjectName(QStringLiteral("usedAt"));
        column->addWidget(when);
    }
    layout->addLayout(column, 1);
    auto* remove = new AppIconButton(Icons::close, QStringLiteral("Remove %1").arg(text),
                                     [model, text]() { model->remove(text); });
    remove->setObjectName(QStringLiteral("removeCode"));
    remove->setTip(QStringLiteral("Remove code"));
    layout->addWidget(remove);
    return row;
}

} // namespace

BackupCodesEditor::BackupCodesEditor(VaultProvider& vault, const QString& id, QWidget* parent)
    : QWidget(parent), m_model(new BackupCodesViewModel(vault, id, this)) {
    setObjectName(QStringLiteral("backupCodesEditor"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    // Returns before any of the other widgets exist. refresh() uses those widgets, so it is
    // neither connected nor called on this path.
    if (!m_model->opened()) {
        auto* gone = new TextLabel(QStringLiteral("This account no longer exists"));
        gone->setObjectName(QStringLiteral("goneText"));
        layout->addWidget(gone);
        return;
    }

    // The panels for on and off are both built once, and refresh() shows one of them. Text typed
    // into the paste field is therefore not lost with a rebuilt widget when the codes are switched
    // off and on.
    m_off = new QWidget();
    auto* off = new QVBoxLayout(m_off);
    off->setContentsMargins(0, 0, 0, 0);
    off->setSpacing(12);
    auto* offText = new TextLabel(QStringLiteral("Backup codes are off for this account."));
    offText->setWordWrap(true);
    off->addWidget(offText);
    auto* turnOn = new SecondaryButton(QStringLiteral("Turn on backup codes"),
                                       [this]() { m_model->turnOn(); });
    turnOn->setObjectName(QStringLiteral("turnOnButton"));
    off->addWidget(turnOn, 0, Qt::AlignLeft);
    layout->addWidget(m_off);

    m_on = new QWidget();
    auto* on = new QVBoxLayout(m_on);
    on->setContentsMargins(0, 0, 0, 0);
    on->setSpacing(12);
    m_status = new TextLabel(QString(), TextRole::body, Tone::variant);
    m_status->setObjectName(QStringLiteral("codesStatus"));
    on->addWidget(m_status);
    m_codes = new KeyedSlot(QStringLiteral("codeList"));
    on->addWidget(m_codes);
    // Read once, while building: the paste field takes the focus only if codes are turned on but
    // the list has none yet. With codes off the optional is empty and the result is false.
    const bool empty = m_model->codes() && m_model->codes()->codes.isEmpty();
    LabeledField::Options paste;
    paste.codeStyle = true;
    paste.minLines = 2;
    paste.maxLines = 6;
    paste.supportingText = QStringLiteral("One per line, or separated by spaces or commas");
    paste.autofocus = empty;
    // Each edit goes straight to the model, so the Add button needs no text from the field; it
    // only calls addPasted().
    paste.onChanged = [this](const QString& text) { m_model->setPaste(text); };
    m_paste = new LabeledField(QStringLiteral("Paste backup codes"), paste);
    m_paste->setObjectName(QStringLiteral("pasteField"));
    on->addWidget(m_paste);
    m_note = new TextLabel(QString(), TextRole::bodySmall, Tone::warning);
    m_note->setObjectName(QStringLiteral("pasteNote"));
    m_note->hide();
    on->addWidget(m_note);
    auto* actions = new QHBoxLayout();
    actions->setSpacing(12);
    auto* add =
        new SecondaryButton(QStringLiteral("Add codes"), [this]() { m_model->addPasted(); });
    add->setObjectName(QStringLiteral("addCodesButton"));
    add->setCompact(true);
    actions->addWidget(add);
    actions->addStretch(1);
    auto* turnOff =
        new TextAction(QStringLiteral("Turn off backup codes"), [this]() { askToTurnOff(); });
    turnOff->setObjectName(QStringLiteral("turnOffButton"));
    turnOff->setLeadingIcon(Icons::delete_);
    turnOff->setCompact(true);
    turnOff->setDanger(true);
    actions->addWidget(turnOff);
    on->addLayout(actions);
    layout->addWidget(m_on);

    // The footer is not added to this layout. create() hands it to the frame, while this class
    // keeps pointers to the error line and the save button for refresh().
    const EditorFooter footer = makeEditorFooter([this]() { save(); });
    m_footer = footer.widget;
    m_error = footer.error;
    m_save = footer.save;

    // The signal covers later changes only, so the direct call fills the widgets for the first
    // time. It has to stay last, after every widget it uses has been made.
    connect(m_model, &BackupCodesViewModel::changed, this, &BackupCodesEditor::refresh);
    refresh();
}

BackupCodesEditor::~BackupCodesEditor() {
    // The model is a child of this widget and is deleted only later, by the base class's
    // destructor. It is disposed of here, while the editor's own members still exist.
    m_model->dispose();
}

EditorFrame* BackupCodesEditor::create(VaultProvider& vault, const QString& id) {
    auto* body = new BackupCodesEditor(vault, id);
    auto* frame = new EditorFrame(QStringLiteral("Backup codes"), body, body->footer());
    // The guard captures the bare model pointer. The model belongs to the body, so the guard may
    // only be asked while the body exists.
    BackupCodesViewModel* model = body->viewModel();
    frame->setDiscardGuard([model]() { return model->hasChanges(); },
                           QStringLiteral("Your changes to the backup codes have not been saved."));
    return frame;
}

QWidget* BackupCodesEditor::codeList() {
    auto* card = new QWidget();
    auto* list = new QVBoxLayout(card);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(4);
    // Needs the optional to hold a value. refresh() keeps to this by offering codeList() only
    // inside its check that codes are present.
    for (const RecoveryCode& code : m_model->codes()->codes)
        list->addWidget(codeRow(m_model, code));
    return new SectionCard(card);
}

void BackupCodesEditor::refresh() {
    const std::optional<RecoveryCodes>& codes = m_model->codes();
    // The two conditions are opposites, so exactly one of the panels is switched on. Codes that
    // are turned on but empty still count as on.
    m_off->setVisible(!codes);
    m_on->setVisible(codes.has_value());
    if (codes) {
        // Parts without content are left out together with their separator: three unused of eight
        // codes and no source gives "3 of 8 left". With no part at all the line is hidden.
        QStringList status;
        if (!codes->codes.isEmpty())
            status
                << QStringLiteral("%1 of %2 left").arg(codes->remaining()).arg(codes->codes.size());
        if (!codes->source().isEmpty())
            status << codes->source();
        m_status->setText(status.join(QStringLiteral(" · ")));
        m_status->setVisible(!status.isEmpty());
        // The key is the JSON of the whole set and not just its size, so an edit that leaves the
        // number of codes unchanged can still give a new key. An empty list has the empty key.
        m_codes->present(codes->codes.isEmpty() ? QString() : encodeJson(codes->toJson()),
                         [this]() { return codeList(); });
    }
    // While the user types, the model already holds the same text through onChanged, and the field
    // is left alone. It is written only when the model's text differs, which also keeps the field
    // and the model from calling each other in a circle.
    if (m_paste->text() != m_model->paste())
        m_paste->setText(m_model->paste());
    const QString note = m_model->pasteNote().value_or(QString());
    m_note->setText(note);
    m_note->setVisible(!note.isEmpty());
    // refresh() runs on every change of the model, so the note is read out only when it differs
    // from the last one. A note that disappears is remembered as empty, and the same words are
    // announced again if they come back.
    if (note != m_seenNote) {
        m_seenNote = note;
        if (!note.isEmpty())
            announce(this, note);
    }
    const QString error = m_model->error().value_or(QString());
    m_error->setMessage(error);
    m_error->setVisible(!error.isEmpty());
    m_save->setLoading(m_model->saving());
}

void BackupCodesEditor::save() {
    const QPointer<BackupCodesEditor> self(this);
    // The lambda captures nothing on purpose: it is destroyed when save() returns, while the
    // coroutine may still be waiting. What it needs is passed as a parameter, because parameters
    // are copied into the coroutine's frame.
    const auto run = [](QPointer<BackupCodesEditor> self) -> QCoro::Task<> {
        // The model is reached before the first wait, while the editor surely exists. Afterwards
        // the editor may be gone, hence the second test. If saving returns false the editor stays
        // open, with nothing announced.
        if (!co_await self->m_model->save() || !self)
            co_return;
        announce(self, QStringLiteral("Backup codes saved"));
        if (auto* navigator = Navigator::of(self))
            navigator->maybePopFrom(self);
    };
    runDetached(this, run(self), QStringLiteral("save the backup codes"));
}

void BackupCodesEditor::askToTurnOff() {
    const std::optional<RecoveryCodes>& codes = m_model->codes();
    // With no codes there is nothing to lose, so no question is asked.
    if (!codes || codes->codes.isEmpty()) {
        m_model->turnOff();
        return;
    }
    // The number is passed by value, since the list may change while the dialog is open. Like the
    // one in save(), this lambda has no captures, because the coroutine outlives it.
    const auto run = [](QPointer<BackupCodesEditor> self, qsizetype total) -> QCoro::Task<> {
        const bool yes = co_await showConfirmDialog(
            self, QStringLiteral("Turn off backup codes?"),
            QStringLiteral("This removes all %1 backup codes from this account when you save. "
                           "Keep them somewhere else if you may still need them.")
                .arg(total),
            QStringLiteral("Turn off"));
        // Changes only the model; as the dialog's text says, the codes leave the account with the
        // next save.
        if (yes && self)
            self->m_model->turnOff();
    };
    runDetached(this, run(QPointer<BackupCodesEditor>(this), codes->codes.size()),
                QStringLiteral("turn off the backup codes"));
}

Route* showBackupCodesEditor(QWidget* context, const QString& id) {
    AppContext* app = AppContext::of(context);
    // Without an app context or an open vault no editor is made and the result is null, so callers
    // that use the route must test for that.
    VaultProvider* vault = app ? app->vault() : nullptr;
    if (!vault)
        return nullptr;
    return openEditorRoute(context, BackupCodesEditor::create(*vault, id));
}

// ---- the detail's section ---------------------------------------------------------------

BackupCodeTile::BackupCodeTile(const QString& code, std::function<void()> onCopied, QWidget* parent)
    : Pressable(parent), m_code(code), m_onCopied(std::move(onCopied)),
      m_feedback(new CopyFeedback(this)) {
    setObjectName(QStringLiteral("backupCodeTile"));
    setExpanding(true);
    setRingInside(true);
    setFocusRingRadius(AppTheme::radiusSmall);
    setOnTap([this]() {
        // The callback runs only if the copy succeeded, and it may be empty.
        if (m_feedback->copy(m_code, QStringLiteral("Backup code copied"), true) && m_onCopied)
            m_onCopied();
    });
    // Label and drawing both depend on copied(), so they are renewed together when the feedback
    // starts and when it ends.
    connect(m_feedback, &CopyFeedback::changed, this, [this]() {
        refreshLabel();
        update();
    });
    refreshLabel();
}

bool BackupCodeTile::copied() const {
    return m_feedback->copied();
}

void BackupCodeTile::refreshLabel() {
    setSpokenLabel(copied() ? QStringLiteral("Backup code %1, copied").arg(m_code)
                            : QStringLiteral("Copy backup code %1").arg(m_code));
}

QSize BackupCodeTile::contentSizeHint() const {
    const QFontMetrics metrics(AppTheme::font(TextRole::codeSmall));
    // Drawing takes 12 on the left and 32 on the right from the text, 44 in all; 48 leaves 4 to
    // spare. A code 80 wide asks for 128 and gets 84, so it is not shortened at this width.
    return QSize(metrics.horizontalAdvance(m_code) + 48, 44);
}

void BackupCodeTile::paintContent(QPainter& painter, const QRectF& rect, const PressState&) {
    const AppColors colors = AppColors::of(this);
    paintRoundedBox(painter, rect, AppTheme::radiusSmall, colors.surfaceHigh,
                    copied() ? colors.success : colors.outlineVariant);
    // Painted over the box but before the text and the icon, so that the highlight does not tint
    // them.
    if (highlightAmount() > 0)
        paintRoundedBox(painter, rect, AppTheme::radiusSmall, highlightColor(colors.hover()));
    painter.setFont(AppTheme::font(TextRole::codeSmall));
    painter.setPen(colors.onSurface);
    // In a tile 200 wide the text runs from 12 to 168 and the icon's box from 172 to 190, so a
    // long code is shortened with an ellipsis before it reaches the icon.
    const QRectF text = rect.adjusted(12, 0, -32, 0);
    painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                     painter.fontMetrics().elidedText(m_code, Qt::ElideRight, int(text.width())));
    const QRectF mark(rect.right() - 28, rect.center().y() - 9, 18, 18);
    AppIcons::paint(painter, mark, copied() ? Icons::check : Icons::copy,
                    copied() ? colors.success : colors.textMuted, 16);
}

QWidget* backupCodesSection(AccountDetailViewModel* model, int columns, const QWidget* context) {
    const int left = model->backupCodesLeft();
    auto* section = new DetailSection(QStringLiteral("Backup codes"), Icons::key);
    section->setObjectName(QStringLiteral("backupCodesSection"));
    // The error colour marks a count of zero; otherwise the colour is left invalid, meaning none
    // was chosen.
    section->setStatus(QStringLiteral("%1 left").arg(left),
                       left == 0 ? AppColors::of(context).error : QColor());
    const QString id = model->id();
    auto* edit = new SectionAction(Icons::edit, QStringLiteral("Edit backup codes"));
    edit->setObjectName(QStringLiteral("editBackupCodes"));
    // Holds the button itself as context and a copy of the id, so a later tap does not depend on
    // the detail model.
    edit->setOnTap([edit, id]() { showBackupCodesEditor(edit, id); });
    section->setAction(edit);
    const QList<RecoveryCode> shown = model->shownBackupCodes();
    // Settled before the grid, so the code below always has at least one tile to place.
    if (shown.isEmpty()) {
        auto* all = new TextLabel(QStringLiteral("Every backup code is used."), TextRole::body,
                                  Tone::variant);
        all->setObjectName(QStringLiteral("allUsed"));
        section->setContent(all);
        return section;
    }
    auto* grid = new QWidget();
    auto* layout = new QGridLayout(grid);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    // A tile can be tapped after the model is gone. Copying still works then, and only the note to
    // the model is skipped.
    const QPointer<AccountDetailViewModel> guard(model);
    // Rounds up to full rows: 7 codes in 3 columns give (7 + 2) / 3 = 3 rows and 9 cells, two of
    // them padding. The number of columns must be at least 1, as it is the divisor here and below.
    const int cells = int((shown.size() + columns - 1) / columns) * columns;
    for (int i = 0; i < cells; ++i) {
        QWidget* cell = nullptr;
        if (i < shown.size()) {
            cell = new BackupCodeTile(shown[i].code, [guard]() {
                if (guard)
                    runDetached(guard, guard->copied(), QStringLiteral("note the copy"));
            });
        } else {
            cell = new QWidget(); // padding of the last row
        }
        // Fills row by row: with 3 columns, index 7 lands in row 2, column 1, both counted from 0.
        layout->addWidget(cell, i / columns, i % columns);
    }
    // Equal stretch shares spare width evenly, so a long code does not draw it all to its own
    // column.
    for (int c = 0; c < columns; ++c)
        layout->setColumnStretch(c, 1);
    section->setContent(grid);
    return section;
}

} // namespace quillbox
