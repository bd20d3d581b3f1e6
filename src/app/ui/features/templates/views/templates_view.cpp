/*
 * Builds the list of templates from the vault and starts the flows that lead from it to the
 * editor. The constructor sets up the frame once; rebuild() fills its body, first directly and
 * later on the vault's changed signal, so the list is refreshed through the vault and not by the
 * editor's result. A key made from the listed data lets rebuild() skip signals that change nothing
 * in it. show() and showNewTemplate() hand their coroutines to runDetached().
 */
#include "ui/features/templates/views/templates_view.h"

#include "models/item_template.h"
#include "providers/vault_provider.h"
#include "ui/app/app_context.h"
#include "ui/core/detached.h"
#include "ui/core/theme/app_colors.h"
#include "ui/core/theme/app_icons.h"
#include "ui/core/widgets/app_button.h"
#include "ui/core/widgets/containers.h"
#include "ui/core/widgets/editor_frame.h"
#include "ui/core/widgets/settings_group.h"
#include "ui/core/widgets/text_label.h"
#include "ui/features/templates/view_models/template_edit_view_model.h"
#include "ui/features/templates/views/template_edit_view.h"

#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace quillbox {

namespace {

// The "Changed" mark of a changed built-in template.
class ChangedBadge : public QWidget {
public:
    ChangedBadge() {
        setObjectName(QStringLiteral("changedBadge"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(8, 2, 8, 2);
        auto* text = new TextLabel(QStringLiteral("Changed"), TextRole::label, Tone::onPrimary);
        layout->addWidget(text);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(AppColors::of(this).primary);
        // Half the height as radius gives round ends: a badge 20 high gets a radius of 10.
        painter.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    }
};

// Takes the key by value because the coroutine can outlive its caller's string. The saved key is
// dropped, as the list learns of changes from the vault.
QCoro::Task<> showEditor(QWidget* context, std::optional<QString> key) {
    co_await TemplateEditView::show(context, std::move(key));
}

// A template made from the vault's "New template…" goes on to a new entry of it, in the folder
// the vault shows.
QCoro::Task<> newTemplateThenEntry(QWidget* context) {
    // The context may be destroyed while the editor is open; the QPointer is null then, where the
    // raw pointer would dangle.
    const QPointer<QWidget> guard(context);
    const std::optional<QString> key = co_await TemplateEditView::show(context, std::nullopt);
    if (!key || !guard)
        co_return;
    AppContext* app = AppContext::of(guard);
    if (!app || !app->vault() || !app->links().newEntry)
        co_return;
    // The folder is read only now, so it is the one selected after saving and not the one from
    // when the editor opened.
    app->links().newEntry(guard, {*key, app->vault()->selectedCategory()});
}

} // namespace

// Joins the labels in the order of orderedModules() and adds the count only when it is above zero.
// Labels Login and Notes without entries give "Login, Notes"; with entries, " · " and the count
// text follow. rebuild() splits at the same separator, so change both together.
QString TemplatesView::summaryOf(const ItemTemplate& itemTemplate, qsizetype entries) {
    QString text;
    if (itemTemplate.kind == ItemKind::doorCode) {
        text = QStringLiteral("Has its own form");
    } else {
        QStringList labels;
        for (ItemModule module : itemTemplate.orderedModules())
            labels << itemTemplate.labelOf(module);
        text = labels.isEmpty() ? QStringLiteral("No modules") : labels.join(QStringLiteral(", "));
    }
    if (entries > 0)
        text += QStringLiteral(" · ") + entryCountText(entries);
    return text;
}

TemplatesView::TemplatesView(VaultProvider& vault, QWidget* parent)
    : QWidget(parent), m_vault(&vault) {
    setObjectName(QStringLiteral("templatesView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_body = new QWidget();
    m_body->setObjectName(QStringLiteral("templatesBody"));
    m_layout = new QVBoxLayout(m_body);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(20);
    auto* create = new PrimaryButton(QStringLiteral("New template"), [this]() { newTemplate(); });
    create->setObjectName(QStringLiteral("newTemplateButton"));
    create->setLeadingIcon(Icons::add);
    create->setExpand(true);
    layout->addWidget(new EditorFrame(QStringLiteral("Templates"), m_body, create, this));
    connect(&vault, &VaultProvider::changed, this, &TemplatesView::rebuild);
    // The signal only reports later changes, so the first fill is called here, once m_layout
    // exists.
    rebuild();
}

void TemplatesView::rebuild() {
    if (!m_vault)
        return;
    // Rebuilt only when what the list shows changed.
    QStringList parts;
    for (const ItemTemplate& t : m_vault->templates().all())
        parts << t.key << t.encode() << QString::number(t.changed)
              << QString::number(m_vault->entriesOf(t.key));
    // Without a separator, a count of 1 before the key "2a" would read the same as a count of 12
    // before "a". Whatever else a row comes to show must go into this key too, or its change won't
    // redraw the list.
    const QString key = parts.join(QChar(0x1f));
    if (key == m_key)
        return;
    m_key = key;
    discardLayoutItems(m_layout);
    auto* builtIns = new SettingsGroup(QStringLiteral("Built-in"));
    builtIns->setObjectName(QStringLiteral("builtInGroup"));
    auto* own = new SettingsGroup(QStringLiteral("Your templates"));
    own->setObjectName(QStringLiteral("ownGroup"));
    int owned = 0;
    for (const ItemTemplate& t : m_vault->templates().all()) {
        const qsizetype entries = m_vault->entriesOf(t.key);
        const QString summary = summaryOf(t, entries);
        QStringList spoken{t.name};
        if (t.changed)
            spoken << QStringLiteral("changed");
        // Only the part before the separator is taken, since the count follows as an item of its
        // own: name, changed, modules, count.
        spoken << summary.section(QStringLiteral(" · "), 0, 0);
        if (entries > 0)
            spoken << entryCountText(entries);
        SettingsRow::Options options;
        options.subtitle = summary;
        options.icon = ItemTemplateIcon::icon(t.icon);
        options.spokenLabel = spoken.join(QStringLiteral(", "));
        if (t.changed)
            options.trailing = new ChangedBadge();
        if (t.kind != ItemKind::doorCode) {
            // Copied because the action runs after this loop has ended, when the reference t can
            // no longer be used.
            const QString templateKey = t.key;
            options.action = [this, templateKey]() { openEditor(templateKey); };
            options.chevron = true;
        }
        auto* row = new SettingsRow(t.name, options);
        row->setObjectName(QStringLiteral("templateRow_%1").arg(t.key));
        if (t.builtIn) {
            builtIns->addRow(row);
        } else {
            own->addRow(row);
            ++owned;
        }
    }
    m_layout->addWidget(builtIns);
    if (owned == 0) {
        auto* none = new TextLabel(
            QStringLiteral("None yet. Make one for anything the built-in ones don't fit."),
            TextRole::bodySmall, Tone::variant);
        none->setObjectName(QStringLiteral("noOwnTemplates"));
        none->setWordWrap(true);
        none->setContentsMargins(16, 12, 16, 12);
        own->addRow(none);
    }
    m_layout->addWidget(own);
}

void TemplatesView::openEditor(const QString& key) {
    runDetached(this, showEditor(this, key), QStringLiteral("open the template"));
}

void TemplatesView::newTemplate() {
    runDetached(this, showEditor(this, std::nullopt), QStringLiteral("open the template"));
}

QCoro::Task<> TemplatesView::open(QWidget* context) {
    const QPointer<QWidget> guard(context);
    AppContext* app = AppContext::of(context);
    QPointer<VaultProvider> vault = app ? app->vault() : nullptr;
    if (!vault)
        co_return;
    // The view is made after this wait, so its first rebuild() works from the templates just read.
    // Both pointers are tested again because either object may be gone by then.
    co_await vault->reloadTemplates();
    if (!guard || !vault)
        co_return;
    openEditorRoute(guard, new TemplatesView(*vault));
}

void TemplatesView::showNewTemplate(QWidget* context) {
    runDetached(context, newTemplateThenEntry(context), QStringLiteral("open the template"));
}

void TemplatesView::show(QWidget* context) {
    runDetached(context, open(context), QStringLiteral("open the templates"));
}

} // namespace quillbox
