/*
 * Shows the health findings as rows in an editor frame and opens an entry when its row is used.
 * The constructor creates the view model and the fixed frame, then fills the body through
 * rebuild(), which runs again on each change of the model. A rebuild discards the whole body and
 * creates it anew from the summary and sections, so widgets inside it must not be kept across
 * changes. Opening the screen or an entry goes through the app context and quietly does nothing
 * when that is not available.
 */
#include "ui/features/health/views/vault_health_view.h"

#include "providers/vault_provider.h"
#include "ui/app/app_context.h"
#include "ui/core/navigation/navigator.h"
#include "ui/core/widgets/containers.h"
#include "ui/core/widgets/editor_frame.h"
#include "ui/core/widgets/settings_group.h"
#include "ui/core/widgets/text_label.h"

#include <QVBoxLayout>

namespace quillbox {

namespace {
QString iconOf(HealthKind kind) {
    // There is no default case, so a compiler with switch warnings on can point out a kind that
    // has no icon yet. The return after the switch covers values outside the enum.
    switch (kind) {
    case HealthKind::agentRisk:
        return QStringLiteral("smart_toy");
    case HealthKind::reused:
        return QStringLiteral("content_copy");
    case HealthKind::weak:
        return QStringLiteral("lock_open");
    case HealthKind::expired:
        return QStringLiteral("event_busy");
    case HealthKind::expiring:
        return QStringLiteral("event");
    case HealthKind::missingTwoFactor:
        return QStringLiteral("phonelink_lock");
    }
    return QString();
}

const char* groupName(HealthKind kind) {
    switch (kind) {
    case HealthKind::agentRisk:
        return "agentRiskGroup";
    case HealthKind::reused:
        return "reusedGroup";
    case HealthKind::weak:
        return "weakGroup";
    case HealthKind::expired:
        return "expiredGroup";
    case HealthKind::expiring:
        return "expiringGroup";
    case HealthKind::missingTwoFactor:
        return "missingTwoFactorGroup";
    }
    return "";
}
} // namespace

VaultHealthView::VaultHealthView(VaultProvider& vault, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("vaultHealthView"));
    // The view is the model's parent, so the model is deleted with the view's children, after the
    // destructor body has run.
    m_model = new VaultHealthViewModel(vault, Clock::system(), this);
    auto* body = new QWidget();
    body->setObjectName(QStringLiteral("vaultHealthBody"));
    m_layout = new QVBoxLayout(body);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(20);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_frame = new EditorFrame(QStringLiteral("Vault health"), body, nullptr, this);
    layout->addWidget(m_frame);
    connect(m_model, &VaultHealthViewModel::changed, this, &VaultHealthView::rebuild);
    rebuild();
}

VaultHealthView::~VaultHealthView() {
    // The model is still alive here. Disposing it first stops vault and monitor signals from
    // reaching it while the view is being torn down.
    m_model->dispose();
}

void VaultHealthView::rebuild() {
    // The old summary, note and groups go first; otherwise each change would add a second set
    // below them. m_summary is replaced right after.
    discardLayoutItems(m_layout);
    m_summary = new TextLabel(m_model->summary(), TextRole::titleSmall);
    m_summary->setObjectName(QStringLiteral("healthSummary"));
    m_layout->addWidget(m_summary);
    auto* note = new TextLabel(
        QStringLiteral("Passwords are compared inside this window only and never shown here."),
        TextRole::bodySmall, Tone::muted);
    note->setWordWrap(true);
    m_layout->addWidget(note);
    for (const VaultHealthViewModel::Section& section : m_model->sections()) {
        auto* group = new SettingsGroup(
            QStringLiteral("%1 · %2").arg(section.title, QString::number(section.findings.size())));
        group->setObjectName(QString::fromLatin1(groupName(section.kind)));
        for (const HealthFinding& finding : section.findings) {
            SettingsRow::Options options;
            options.icon = iconOf(finding.kind);
            // Group numbers above 0 mark findings that belong together: detail "Reused" in group 2
            // reads "Reused · set 2". With 0 the detail stands alone.
            options.subtitle = finding.group > 0
                                   ? QStringLiteral("%1 · set %2")
                                         .arg(finding.detail, QString::number(finding.group))
                                   : finding.detail;
            // The id is captured by value because the sections are a temporary that ends with the
            // loop, while the action runs later.
            options.action = [this, id = finding.entryId]() { openEntry(id); };
            auto* row = new SettingsRow(finding.entryName, options);
            row->setObjectName(QStringLiteral("finding_%1").arg(finding.entryId));
            group->addRow(row);
        }
        m_layout->addWidget(group);
    }
    // The stretch takes up spare height, so the groups stay at the top.
    m_layout->addStretch(1);
}

void VaultHealthView::openEntry(const QString& id) {
    AppContext* app = AppContext::of(this);
    if (!app || !app->links().openEntry)
        return;
    // The entry opens over this screen, so its "Back" comes back to the findings.
    app->links().openEntry(this, id);
}

void VaultHealthView::show(QWidget* context) {
    AppContext* app = AppContext::of(context);
    if (!app || !app->vault())
        return;
    openEditorRoute(context, new VaultHealthView(*app->vault()));
}

} // namespace quillbox
