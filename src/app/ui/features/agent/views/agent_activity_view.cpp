/*
 * Draws the agent log as a note, an optional warning about a broken chain, and a group of rows.
 * The view keeps no log data of its own: the constructor connects the model's change signal to
 * rebuild() and then starts reload(), and each later change throws the body's content away and
 * builds it again from the model. The warning's button starts restartChain(), whose progress and
 * failure come back the same way. Separately, layout requests on the body lead to
 * updateGeometry(), so that the surroundings ask heightForWidth() again.
 */
#include "ui/features/agent/views/agent_activity_view.h"

#include "providers/vault_provider.h"
#include "ui/app/app_context.h"
#include "ui/core/detached.h"
#include "ui/core/widgets/app_button.h"
#include "ui/core/widgets/containers.h"
#include "ui/core/widgets/editor_frame.h"
#include "ui/core/widgets/settings_group.h"
#include "ui/core/widgets/text_label.h"

#include <QEvent>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quillbox {

namespace {
// The breaks named one by one; the rest are counted.
constexpr int kBreaksNamed = 5;

QString iconOf(AgentAnswer answer) {
    switch (answer) {
    case AgentAnswer::approved:
        return QStringLiteral("check_circle");
    case AgentAnswer::denied:
        return QStringLiteral("block");
    case AgentAnswer::unlocked:
        return QStringLiteral("lock_open");
    case AgentAnswer::wrongPassword:
        return QStringLiteral("error_outline");
    case AgentAnswer::withdrawn:
        return QStringLiteral("undo");
    }
    // Reached for a value that none of the cases name; the row then gets an empty icon name.
    return QString();
}
} // namespace

// The order at the end matters: the signal is connected before reload() starts, so its first
// notification already reaches rebuild(), and the direct rebuild() call fills the body without
// waiting for any signal.
AgentActivityView::AgentActivityView(VaultProvider& vault, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("agentActivityView"));
    m_model = new AgentActivityViewModel(vault, this);
    auto* body = new QWidget();
    body->setObjectName(QStringLiteral("agentActivityBody"));
    m_layout = new QVBoxLayout(body);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(16);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_body = body;
    body->installEventFilter(this);
    m_frame = new EditorFrame(QStringLiteral("Agent activity"), body, nullptr, this);
    layout->addWidget(m_frame);
    connect(m_model, &AgentActivityViewModel::changed, this, &AgentActivityView::rebuild);
    rebuild();
    runDetached(this, m_model->reload(), QStringLiteral("read the agent activity"));
}

AgentActivityView::~AgentActivityView() {
    // The model is a child of this widget and outlives this destructor's body. Marking it disposed
    // first makes a read that resumes in between return before it notifies a view that is being
    // torn down.
    m_model->dispose();
}

void AgentActivityView::rebuild() {
    // All widgets below are made anew on each change, so nothing outside this method may hold on
    // to a pointer into the body's layout.
    discardLayoutItems(m_layout);
    QString note;
    // The first match wins. "Reading…" needs an empty list, so a repeated read leaves the old
    // lines and their note in place, and an error is tested before the empty list, so a failed
    // first read is not taken for a log without entries.
    if (m_model->loading() && m_model->lines().isEmpty())
        note = QStringLiteral("Reading…");
    else if (m_model->error())
        note = QStringLiteral("Could not read the activity: %1").arg(*m_model->error());
    else if (m_model->lines().isEmpty())
        note = QStringLiteral("No agent has asked for anything yet.");
    else if (m_model->moreThanShown())
        note = QStringLiteral("The newest %1 lines; quillbox-cli agent-log lists them all.")
                   .arg(AgentActivityViewModel::shownLines);
    else
        note = QStringLiteral("Kept encrypted in the vault, so every desktop of yours sees it.");
    auto* label = new TextLabel(note, TextRole::bodySmall, Tone::muted);
    label->setObjectName(QStringLiteral("activityNote"));
    label->setWordWrap(true);
    m_layout->addWidget(label);
    if (!m_model->breaks().isEmpty())
        m_layout->addWidget(chainWarning());
    if (!m_model->lines().isEmpty()) {
        auto* group = new SettingsGroup();
        group->setObjectName(QStringLiteral("activityLines"));
        for (const AgentActivity& line : m_model->lines()) {
            SettingsRow::Options options;
            // An unreadable line and a chain restart carry no answer to show, so they are sorted
            // out before iconOf() looks at one.
            options.icon = line.unreadable     ? QStringLiteral("help_outline")
                           : line.chainRestart ? QStringLiteral("link")
                                               : iconOf(line.answer);
            options.subtitle = AgentActivityViewModel::subtitleOf(line);
            group->addRow(new SettingsRow(AgentActivityViewModel::titleOf(line), options));
        }
        m_layout->addWidget(group);
    }
    m_layout->addStretch(1);
}

bool AgentActivityView::eventFilter(QObject* watched, QEvent* event) {
    // The body laid out anew (new lines, or their final sizes once shown): a dialog takes the
    // height it now needs.
    if (watched == m_body && event->type() == QEvent::LayoutRequest)
        updateGeometry();
    return QWidget::eventFilter(watched, event);
}

int AgentActivityView::heightForWidth(int width) const {
    // What stands around the scrolling body (the title row), then the body at its width within
    // the frame's margins (24 each side, 16 above and below).
    // Measured on the frame once it is laid out: the scroll area's hint lags behind its body.
    const auto* scroll = m_frame->findChild<QScrollArea*>(QStringLiteral("editorBody"));
    // A frame 600 high with a scroll area of 540 leaves 60 around it. At width 548 the body is
    // measured at 500, and if it needs 300 the result is 60 + 300 + 32 = 392. Before the first
    // layout the frame has no height, so the two size hints stand in.
    const int around = !scroll ? 0
                       : m_frame->height() > 0
                           ? m_frame->height() - scroll->height()
                           : m_frame->sizeHint().height() - scroll->sizeHint().height();
    const int inner = qMax(0, width - 48);
    const int body =
        m_body->hasHeightForWidth() ? m_body->heightForWidth(inner) : m_body->sizeHint().height();
    return qMax(0, around) + body + 32;
}

// Builds a fresh box for each rebuild; the caller must put it in a layout, which gives it a
// parent.
QWidget* AgentActivityView::chainWarning() {
    auto* box = new QWidget();
    box->setObjectName(QStringLiteral("activityChainWarning"));
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* title = new TextLabel(
        QStringLiteral("The log has been tampered with: records were deleted, moved or changed in "
                       "the database."),
        TextRole::titleSmall, Tone::error);
    title->setWordWrap(true);
    layout->addWidget(title);
    const QList<AgentLogBreak>& breaks = m_model->breaks();
    QStringList named;
    for (qsizetype i = 0; i < breaks.size() && i < kBreaksNamed; ++i)
        named << breaks[i].text();
    // With seven breaks, five are named and the last line reads "And 2 more."
    if (breaks.size() > kBreaksNamed)
        named << QStringLiteral("And %1 more.").arg(breaks.size() - kBreaksNamed);
    auto* details = new TextLabel(named.join(QLatin1Char('\n')), TextRole::bodySmall, Tone::error);
    details->setObjectName(QStringLiteral("activityChainBreaks"));
    details->setWordWrap(true);
    layout->addWidget(details);
    auto* hint = new TextLabel(QStringLiteral("Once you have read this, you can start a new chain: "
                                              "the log reads as whole again from there on."),
                               TextRole::bodySmall, Tone::muted);
    hint->setWordWrap(true);
    layout->addWidget(hint);
    auto* restart = new SecondaryButton(QStringLiteral("Start a new chain"), [this]() {
        runDetached(this, m_model->restartChain(), QStringLiteral("start a new activity chain"));
    });
    restart->setObjectName(QStringLiteral("restartChainButton"));
    // The button pressed is replaced by the rebuild that restartChain() triggers, so the busy look
    // has to come from the model and not from the button itself.
    restart->setLoading(m_model->restarting());
    layout->addWidget(restart, 0, Qt::AlignLeft);
    // The model replaces this error when the next attempt ends, so an old message stays in view
    // while a new attempt runs.
    if (m_model->restartError()) {
        auto* failed = new TextLabel(
            QStringLiteral("Could not start a new chain: %1").arg(*m_model->restartError()),
            TextRole::bodySmall, Tone::error);
        failed->setObjectName(QStringLiteral("restartChainError"));
        failed->setWordWrap(true);
        layout->addWidget(failed);
    }
    return box;
}

// Does nothing when the widget has no app context or no vault is there, since the view's
// constructor takes the vault by reference.
void AgentActivityView::show(QWidget* context) {
    AppContext* app = AppContext::of(context);
    if (!app || !app->vault())
        return;
    openEditorRoute(context, new AgentActivityView(*app->vault()));
}

} // namespace quillbox
