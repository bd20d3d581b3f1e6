/*
 * Shows one restore as a working, a summary and a result page, with the model's step deciding
 * which is visible. showRestoreFlow() starts the model once the dialog is open, so picking and
 * reading need no button press. From the summary, "Restore" goes straight to the model, while
 * "Replace" first waits for a confirmation in runReplace(). Each change in the model comes back
 * through refresh(), which copies in its texts and asks for the dialog to be closed when the step
 * becomes cancelled.
 */
#include "ui/features/settings/views/restore_dialog.h"

#include "providers/vault_provider.h"
#include "ui/app/app_context.h"
#include "ui/core/announce.h"
#include "ui/core/detached.h"
#include "ui/core/navigation/navigator.h"
#include "ui/core/platform_vault_files.h"
#include "ui/core/widgets/app_button.h"
#include "ui/core/widgets/spinner.h"
#include "ui/core/widgets/text_label.h"
#include "ui/features/open_limit/views/master_password_gate.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

namespace quillbox {

namespace {

// Serves both as the visible heading and as the accessible name, so what is read and what is
// spoken agree.
const QString kTitle = QStringLiteral("Restore from backup");

QVBoxLayout* column(QWidget* on) {
    auto* layout = new QVBoxLayout(on);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    return layout;
}

TextLabel* heading(const QString& text) {
    auto* label = new TextLabel(text, TextRole::title);
    label->setHeading(true);
    label->setWordWrap(true);
    return label;
}

TextLabel* paragraph(const QString& text, const char* name) {
    auto* label = new TextLabel(text, TextRole::body, Tone::variant);
    label->setObjectName(QString::fromLatin1(name));
    label->setWordWrap(true);
    return label;
}

// Hands back the button it was given, so that one can be created, named and added to a layout in a
// single expression.
AppButton* compact(AppButton* button, const char* name) {
    button->setObjectName(QString::fromLatin1(name));
    button->setCompact(true);
    return button;
}

} // namespace

RestoreDialog::RestoreDialog(std::unique_ptr<RestoreViewModel> model, QWidget* parent)
    : QWidget(parent), m_model(std::move(model)) {
    setObjectName(QStringLiteral("restoreDialog"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 20);
    layout->setSpacing(0);

    // Picking, reading and writing.
    m_working = new QWidget();
    m_working->setObjectName(QStringLiteral("workingStep"));
    QVBoxLayout* working = column(m_working);
    working->addWidget(heading(kTitle));
    auto* running = new QHBoxLayout();
    running->setSpacing(12);
    running->addWidget(new Spinner(24));
    m_workingText = new TextLabel(QString(), TextRole::body, Tone::variant);
    m_workingText->setObjectName(QStringLiteral("progressText"));
    running->addWidget(m_workingText, 1);
    working->addLayout(running);
    working->addSpacing(8);
    layout->addWidget(m_working);

    // What the restore would do.
    m_summary = new QWidget();
    m_summary->setObjectName(QStringLiteral("summaryStep"));
    QVBoxLayout* summary = column(m_summary);
    summary->addWidget(heading(kTitle));
    m_summaryText = new TextLabel(QString(), TextRole::titleSmall);
    m_summaryText->setObjectName(QStringLiteral("summaryText"));
    m_summaryText->setWordWrap(true);
    summary->addWidget(m_summaryText);
    // This text holds for every backup, so no pointer to the label is kept; the note below depends
    // on the plan and is filled by refresh().
    summary->addWidget(paragraph(QStringLiteral("Restore adds the new entries and keeps the "
                                                "vault's own version of those that differ."),
                                 "restoreNote"));
    m_replaceNote = paragraph(QString(), "replaceNote");
    summary->addWidget(m_replaceNote);
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    buttons->addStretch(1);
    buttons->addWidget(
        compact(new SecondaryButton(QStringLiteral("Cancel"), [this]() { emit closeRequested(); }),
                "cancelButton"));
    // Kept as a member because refresh() hides it when replacing would do no more than restoring.
    m_replace = compact(new SecondaryButton(QStringLiteral("Replace"), [this]() { replace(); }),
                        "replaceButton");
    // The short label doesn't say what is replaced, so the spoken text spells it out.
    m_replace->setSpokenText(QStringLiteral("Replace the vault with the backup"));
    buttons->addWidget(m_replace);
    buttons->addWidget(compact(
        new PrimaryButton(QStringLiteral("Restore"), [this]() { restoreNew(); }), "restoreButton"));
    summary->addLayout(buttons);
    layout->addWidget(m_summary);

    // The outcome.
    m_result = new QWidget();
    m_result->setObjectName(QStringLiteral("resultStep"));
    QVBoxLayout* result = column(m_result);
    m_resultTitle = heading(QString());
    m_resultTitle->setObjectName(QStringLiteral("resultTitle"));
    result->addWidget(m_resultTitle);
    m_resultMessage = paragraph(QString(), "resultMessage");
    result->addWidget(m_resultMessage);
    auto* done = new QHBoxLayout();
    done->addStretch(1);
    done->addWidget(
        compact(new PrimaryButton(QStringLiteral("Done"), [this]() { emit closeRequested(); }),
                "doneButton"));
    result->addLayout(done);
    layout->addWidget(m_result);

    connect(m_model.get(), &RestoreViewModel::changed, this, &RestoreDialog::refresh);
    // Brings the panel in line with the model's present step; a fresh model is at picking, so the
    // working page shows first.
    refresh();
}

RestoreDialog::~RestoreDialog() {
    // Must happen here, while m_model still exists: the members are destroyed right after this
    // body.
    m_model->dispose();
}

void RestoreDialog::refresh() {
    const RestoreStep step = m_model->step();
    if (step == RestoreStep::cancelled) {
        // The step is stored before the signal, so a further notice in the cancelled step doesn't
        // ask to close again. Nothing of the dialog is touched after the emit, since the receiver
        // removes the route. The pages stay as they were.
        if (m_shownStep != step) {
            m_shownStep = step;
            emit closeRequested();
        }
        return;
    }
    const bool working = step == RestoreStep::picking || step == RestoreStep::reading ||
                         step == RestoreStep::restoring;
    m_working->setVisible(working);
    m_summary->setVisible(step == RestoreStep::summary);
    m_result->setVisible(step == RestoreStep::done || step == RestoreStep::failed);
    // Steps other than restoring and reading fall through to the last text. That includes the
    // summary and the outcome, where the label is hidden and the text doesn't matter.
    m_workingText->setText(step == RestoreStep::restoring ? m_model->progressText()
                           : step == RestoreStep::reading
                               ? QStringLiteral("Reading the backup…")
                               : QStringLiteral("Choose the backup file…"));
    if (step == RestoreStep::summary) {
        m_summaryText->setText(m_model->summaryLines().join(QStringLiteral(" · ")));
        const QString note = m_model->replaceNote();
        m_replaceNote->setText(note);
        // An empty note means that replacing would add nothing to restoring, so the note and its
        // button disappear together and leave "Cancel" and "Restore".
        m_replaceNote->setVisible(!note.isEmpty());
        m_replace->setVisible(!note.isEmpty());
    }
    m_resultTitle->setText(m_model->resultTitle());
    m_resultMessage->setText(m_model->resultMessage());
    // isVisibleTo() tells whether the page would show once the dialog does. isVisible() would be
    // false for every page until the dialog is on screen, and the name would then be wrong for an
    // early result.
    setAccessibleName(m_result->isVisibleTo(this) ? m_model->resultTitle() : kTitle);
    // Speaks once for each new step, so progress notices while restoring change the label
    // silently. The summary lines are joined with commas here and not with the dots of the visible
    // text, which read poorly aloud.
    if (m_shownStep != step) {
        m_shownStep = step;
        if (step == RestoreStep::summary)
            announce(this, m_model->summaryLines().join(QStringLiteral(", ")));
        else if (step == RestoreStep::restoring)
            announce(this, QStringLiteral("Restoring"));
        else if (step == RestoreStep::done || step == RestoreStep::failed)
            announce(this,
                     m_model->resultTitle() + QStringLiteral(". ") + m_model->resultMessage());
    }
    updateGeometry();
}

void RestoreDialog::restoreNew() {
    // While the confirmation for "Replace" is open, a press on "Restore" is ignored; otherwise
    // both could end up writing to the vault.
    if (m_asking)
        return;
    runDetached(this, m_model->restore(false), QStringLiteral("restore the backup"));
}

void RestoreDialog::replace() {
    // A second press would open a second confirmation over the first.
    if (m_asking)
        return;
    runDetached(this, runReplace(), QStringLiteral("replace the vault with the backup"));
}

QCoro::Task<> RestoreDialog::runReplace() {
    // Lives in the coroutine's frame and not in the dialog, so it can still be read after the
    // dialog has been destroyed.
    const QPointer<RestoreDialog> self(this);
    // Set before the first suspension, so the buttons are already blocked when control returns to
    // the event loop.
    m_asking = true;
    const bool confirmed = co_await showLoosenDialog(
        this, false, false, QStringLiteral("Replace the vault with the backup"),
        QStringLiteral("Entries that differ take the backup's version and entries the backup "
                       "lacks go to the trash. Type your master password to go on."));
    // The dialog may have been closed during the wait; m_asking and m_model would then belong to a
    // destroyed object.
    if (!self)
        co_return;
    // Cleared whatever the answer: after a refusal the summary is still showing and both of its
    // buttons must work again.
    m_asking = false;
    if (confirmed)
        co_await m_model->restore(true);
}

Route* showRestoreFlow(QWidget* context) {
    Navigator* navigator = Navigator::of(context);
    AppContext* app = AppContext::of(context);
    if (!navigator || !app || !app->vault())
        return nullptr;
    auto model = std::make_unique<RestoreViewModel>(*app->vault(), PlatformVaultFiles::of(context));
    // Taken before the move, which leaves the unique_ptr empty. The dialog owns the model from
    // then on, so this pointer is good only as long as the dialog exists.
    RestoreViewModel* flow = model.get();
    auto* dialog = new RestoreDialog(std::move(model));
    Navigator::DialogOptions options;
    options.maxWidth = 440;
    options.name = QStringLiteral("restore");
    const QPointer<RestoreDialog> panel(dialog);
    // Reading counts as busy here as well as picking and writing. In the summary nothing is
    // running, so the callback returns false and the user can leave.
    options.holdOpen = [panel]() {
        const RestoreStep step = panel ? panel->viewModel()->step() : RestoreStep::done;
        return step == RestoreStep::picking || step == RestoreStep::reading ||
               step == RestoreStep::restoring;
    };
    Route* route = navigator->showDialog(dialog, options);
    const QPointer<Navigator> nav(navigator);
    QObject::connect(dialog, &RestoreDialog::closeRequested, route, [nav, route]() {
        if (nav)
            nav->removeRoute(route);
    });
    // Comes after the closeRequested connection: start() can end in the cancelled step, and a
    // close request sent before anyone was connected would be lost, leaving the dialog open.
    runDetached(dialog, flow->start(), QStringLiteral("read the backup"));
    return route;
}

} // namespace quillbox
