/*
 * Shows one import as three stacked pages, built once in the constructor and from then on only
 * shown or hidden. A press on a source row starts the model, whose changed signal leads back to
 * refresh(), which redraws the panel from the model's state. The panel itself remembers only the
 * last step shown, so that each step is announced once. Its buttons don't close it: they emit
 * closeRequested, which showImportFlow() ties to the removal of the route it opened.
 */
#include "ui/features/settings/views/import_dialog.h"

#include "providers/vault_import_target.h"
#include "ui/app/app_context.h"
#include "ui/core/announce.h"
#include "ui/core/detached.h"
#include "ui/core/navigation/navigator.h"
#include "ui/core/platform_vault_files.h"
#include "ui/core/theme/app_colors.h"
#include "ui/core/theme/app_icons.h"
#include "ui/core/widgets/app_button.h"
#include "ui/core/widgets/containers.h"
#include "ui/core/widgets/spinner.h"
#include "ui/core/widgets/text_label.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace quillbox {

// The outcome's icon: a tick in the success colour, information, warning or
// error.
class ResultIcon : public QWidget {
public:
    explicit ResultIcon(QWidget* parent = nullptr) : QWidget(parent) { setFixedSize(40, 40); }
    void setOutcome(ImportOutcome outcome) {
        m_outcome = outcome;
        // Only schedules a repaint, so several calls before the next paint event cost a single
        // drawing.
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        // The colours are looked up at each paint and not stored, so a repaint after a theme
        // change uses the new ones.
        const AppColors c = AppColors::of(this);
        QPainter painter(this);
        // There is no default case: an outcome added to the enum draws nothing until it gets a
        // case here, and a compiler can warn about the gap.
        switch (m_outcome) {
        case ImportOutcome::added:
            AppIcons::paint(painter, rect(), Icons::checkCircle, c.success, 36);
            break;
        case ImportOutcome::empty:
            AppIcons::paint(painter, rect(), QStringLiteral("info"), c.primary, 36);
            break;
        case ImportOutcome::partial:
            AppIcons::paint(painter, rect(), Icons::warning, c.warning, 36);
            break;
        case ImportOutcome::failed:
            AppIcons::paint(painter, rect(), Icons::error, c.error, 36);
            break;
        }
    }

private:
    // A placeholder: refresh() sets the real outcome in the same call that first shows the result
    // page.
    ImportOutcome m_outcome = ImportOutcome::added;
};

namespace {
QVBoxLayout* column(QWidget* on, int spacing = 12) {
    auto* layout = new QVBoxLayout(on);
    // The pages add no margins of their own because the dialog's outer layout already supplies the
    // padding.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

TextLabel* title(const QString& text) {
    auto* label = new TextLabel(text, TextRole::title);
    label->setHeading(true);
    label->setWordWrap(true);
    return label;
}

QHBoxLayout* buttonRow(AppButton* button) {
    auto* row = new QHBoxLayout();
    // The stretch comes before the button and takes the spare width, which pushes the button to
    // the trailing edge.
    row->addStretch(1);
    button->setCompact(true);
    row->addWidget(button);
    return row;
}
} // namespace

ImportDialog::ImportDialog(std::unique_ptr<ImportViewModel> model, QWidget* parent)
    : QWidget(parent), m_model(std::move(model)) {
    setObjectName(QStringLiteral("importDialog"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 20);
    layout->setSpacing(0);

    // Choose (and picking).
    m_choose = new QWidget();
    m_choose->setObjectName(QStringLiteral("chooseStep"));
    QVBoxLayout* choose = column(m_choose);
    choose->addWidget(title(QStringLiteral("Import passwords")));
    auto* sources = new QWidget();
    QVBoxLayout* list = column(sources, 2);
    for (ImportSource source : importSources()) {
        SettingsRow::Options options;
        options.subtitle = importSourceHint(source);
        // The source is captured by value, since the loop variable is gone by the time the row is
        // pressed. The press starts a coroutine that nobody awaits here, so it is handed to
        // runDetached().
        options.action = [this, source]() {
            runDetached(this, m_model->start(source), QStringLiteral("import"));
        };
        auto* row = new SettingsRow(importSourceLabel(source), options);
        row->setObjectName(QStringLiteral("source_%1").arg(importSourceCommandName(source)));
        list->addWidget(row);
    }
    choose->addWidget(sources);
    auto* cancel =
        new SecondaryButton(QStringLiteral("Cancel"), [this]() { emit closeRequested(); });
    cancel->setObjectName(QStringLiteral("cancelButton"));
    choose->addLayout(buttonRow(cancel));
    // The page was created without a parent; adding it to the dialog's layout makes the dialog its
    // parent, which then deletes it. The other two pages rely on the same rule.
    layout->addWidget(m_choose);

    // Importing.
    m_progress = new QWidget();
    m_progress->setObjectName(QStringLiteral("importingStep"));
    QVBoxLayout* progress = column(m_progress);
    progress->addWidget(title(QStringLiteral("Import passwords")));
    auto* running = new QHBoxLayout();
    running->setSpacing(12);
    running->addWidget(new Spinner(24));
    // Empty for now, as are the detail and result labels: refresh() fills them from the model.
    m_progressText = new TextLabel(QString(), TextRole::body, Tone::variant);
    m_progressText->setObjectName(QStringLiteral("progressText"));
    running->addWidget(m_progressText, 1);
    progress->addLayout(running);
    m_progressDetail = new TextLabel(QString(), TextRole::label, Tone::variant);
    m_progressDetail->setObjectName(QStringLiteral("progressDetail"));
    progress->addWidget(m_progressDetail);
    progress->addSpacing(8);
    layout->addWidget(m_progress);

    // Done.
    m_result = new QWidget();
    m_result->setObjectName(QStringLiteral("doneStep"));
    QVBoxLayout* result = column(m_result);
    auto* head = new QHBoxLayout();
    head->setSpacing(12);
    m_resultIcon = new ResultIcon();
    head->addWidget(m_resultIcon);
    m_resultTitle = title(QString());
    m_resultTitle->setObjectName(QStringLiteral("resultTitle"));
    head->addWidget(m_resultTitle, 1);
    result->addLayout(head);
    m_resultMessage = new TextLabel(QString(), TextRole::body, Tone::variant);
    m_resultMessage->setObjectName(QStringLiteral("resultMessage"));
    m_resultMessage->setWordWrap(true);
    result->addWidget(m_resultMessage);
    auto* done = new PrimaryButton(QStringLiteral("Done"), [this]() { emit closeRequested(); });
    done->setObjectName(QStringLiteral("doneButton"));
    result->addLayout(buttonRow(done));
    layout->addWidget(m_result);

    connect(m_model.get(), &ImportViewModel::changed, this, &ImportDialog::refresh);
    // The signal reports later changes only, so the state the model already has must be fetched
    // once by hand. Without this call all three pages would show at once.
    refresh();
}

ImportDialog::~ImportDialog() {
    // This body runs before the members are destroyed, so the model is still alive to be disposed.
    // The model then goes before QWidget deletes the labels that refresh() writes to.
    m_model->dispose();
}

void ImportDialog::refresh() {
    const ImportStep step = m_model->step();
    // Picking shares the page of the choose step, so the list of sources stays in view while a
    // file is being picked.
    const bool choosing = step == ImportStep::choose || step == ImportStep::picking;
    m_choose->setVisible(choosing);
    m_progress->setVisible(step == ImportStep::importing);
    m_result->setVisible(step == ImportStep::done);
    m_progressText->setText(m_model->progressText());
    m_progressDetail->setText(m_model->progressDetail());
    // A hidden label takes no room in the layout, so an empty detail leaves no blank row.
    m_progressDetail->setVisible(!m_model->progressDetail().isEmpty());
    if (step == ImportStep::done) {
        m_resultIcon->setOutcome(m_model->outcome());
        m_resultTitle->setText(m_model->resultTitle());
        m_resultMessage->setText(m_model->resultMessage());
    }
    setAccessibleName(step == ImportStep::done ? m_model->resultTitle()
                                               : QStringLiteral("Import passwords"));
    // The model may report many changes within one step, and a screen reader should not hear each
    // of them: 50 notices while importing update the text 50 times but are announced once.
    // m_shownStep starts empty, so the first refresh counts as a change too, though the choose and
    // picking steps say nothing.
    if (m_shownStep != step) {
        m_shownStep = step;
        if (step == ImportStep::importing)
            announce(this, m_model->progressText());
        else if (step == ImportStep::done)
            announce(this,
                     m_model->resultTitle() + QStringLiteral(". ") + m_model->resultMessage());
    }
    // The pages differ in height, so the parent layout is told to ask for the size hint again.
    updateGeometry();
}

Route* showImportFlow(QWidget* context) {
    Navigator* navigator = Navigator::of(context);
    AppContext* app = AppContext::of(context);
    // Nothing has been created at this point, so a null return leaves nothing to clean up. The
    // vault is dereferenced below only because of this check.
    if (!navigator || !app || !app->vault())
        return nullptr;
    auto model = std::make_unique<ImportViewModel>(
        std::make_unique<VaultImportTarget>(*app->vault()), PlatformVaultFiles::of(context));
    auto* dialog = new ImportDialog(std::move(model));
    Navigator::DialogOptions options;
    options.maxWidth = 440;
    options.name = QStringLiteral("import");
    const QPointer<ImportDialog> panel(dialog);
    // Asks the model for its step at each call, as the answer changes during the import. A dialog
    // already destroyed counts as done, so it holds nothing open.
    options.holdOpen = [panel]() {
        const ImportStep step = panel ? panel->viewModel()->step() : ImportStep::done;
        return step == ImportStep::picking || step == ImportStep::importing;
    };
    Route* route = navigator->showDialog(dialog, options);
    const QPointer<Navigator> nav(navigator);
    // With the route as the context object, Qt drops this connection when the route is destroyed,
    // so the raw route pointer is valid whenever the lambda runs. The navigator has no such tie
    // and is therefore guarded by a QPointer.
    QObject::connect(dialog, &ImportDialog::closeRequested, route, [nav, route]() {
        if (nav)
            nav->removeRoute(route);
    });
    return route;
}

} // namespace quillbox
