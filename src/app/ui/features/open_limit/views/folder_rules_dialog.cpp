/*
 * Shows the folder rules in two dialogs: a list of folders with their rules, and an editor for one
 * folder. In both, the view model holds the state and a refresh() copies it to the widgets, so a
 * tap changes the model and the rows follow from its changed signal. The editor builds its two
 * steps once and then shows one at a time. Saving goes through changeAgentRule, which receives the
 * model's save as a callback; success emits saved, and the route closes with true. The show
 * functions at the end create the dialogs and tie their signals to the navigator.
 */
#include "ui/features/open_limit/views/folder_rules_dialog.h"

#include "providers/vault_provider.h"
#include "ui/app/app_context.h"
#include "ui/core/detached.h"
#include "ui/core/navigation/navigator.h"
#include "ui/core/theme/app_colors.h"
#include "ui/core/theme/app_icons.h"
#include "ui/core/theme/app_theme.h"
#include "ui/core/widgets/app_button.h"
#include "ui/core/widgets/containers.h"
#include "ui/core/widgets/painting.h"
#include "ui/core/widgets/text_label.h"
#include "ui/features/open_limit/view_models/folder_rule_view_model.h"
#include "ui/features/open_limit/view_models/open_limit_view_model.h"
#include "ui/features/open_limit/views/key_note.h"
#include "ui/features/open_limit/views/master_password_gate.h"
#include "ui/features/open_limit/views/open_limit_text.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quillbox {

namespace {

QString entriesNoun(int n) {
    return n == 1 ? QStringLiteral("entry") : QStringLiteral("entries");
}

// The heading of a dialog: the title (read as a header) and the subtitle under
// it.
QWidget* dialogHeading(const QString& title, TextLabel** subtitleOut, const QString& subtitle) {
    auto* box = new QWidget();
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto* heading = new TextLabel(title, TextRole::title);
    heading->setObjectName(QStringLiteral("dialogTitle"));
    heading->setHeading(true);
    heading->setWordWrap(true);
    layout->addWidget(heading);
    auto* sub = new TextLabel(subtitle, TextRole::bodySmall, Tone::variant);
    sub->setObjectName(QStringLiteral("dialogSubtitle"));
    sub->setWordWrap(true);
    layout->addWidget(sub);
    // The subtitle is handed out only on request: the overview dialog rewrites its own on each
    // refresh, while the folder-rule steps pass null because theirs stay fixed.
    if (subtitleOut)
        *subtitleOut = sub;
    return box;
}

// The area becomes the parent of the content. The content takes the width of the area, since there
// is no horizontal scroll bar to reach anything wider.
QScrollArea* scrolling(QWidget* content) {
    auto* area = new QScrollArea();
    area->setWidget(content);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    area->viewport()->setAutoFillBackground(false);
    // Must follow setWidget, which turns the content's background fill on; otherwise the content
    // would paint a block over the dialog's own background.
    content->setAutoFillBackground(false);
    return area;
}

} // namespace

// One choice of the rules step or one entry of the entries step: an icon, a
// title and lines under it, and at the end a radio mark, a check box or a
// padlock.
class RuleLine : public Pressable {
public:
    enum class End { radio, checkbox, padlock };

    RuleLine(QString icon, QString title, End end, QWidget* parent = nullptr)
        : Pressable(parent), m_icon(std::move(icon)), m_title(std::move(title)), m_end(end) {
        setRingInside(true);
        setFocusRingRadius(AppTheme::radiusInput);
        setExpanding(true);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    // The number of lines decides the height of the row, so the layout is told as well as the
    // painter.
    void setLines(QList<QPair<QString, Tone>> lines) {
        m_lines = std::move(lines);
        updateGeometry();
        update();
    }
    // Stores the flag without a repaint, as does setDimIcon; both are called while the row is
    // being built.
    void setDanger(bool danger) { m_danger = danger; }
    void setDimIcon(bool dim) { m_dim = dim; }
    // A refresh calls this for each row, so an unchanged state returns early and costs no repaint.
    // The base class is told as toggled for a check box and as selected for a radio mark; a
    // padlock row passes nothing on.
    void setChecked(bool checked) {
        if (m_checked == checked)
            return;
        m_checked = checked;
        if (m_end == End::checkbox)
            setToggled(checked);
        else if (m_end == End::radio)
            setSelected(checked);
        update();
    }
    bool isChecked() const { return m_checked; }
    const QString& title() const { return m_title; }

protected:
    QSize contentSizeHint() const override {
        int h = 12 + AppTheme::text(TextRole::titleSmall).lineHeight();
        for (int i = 0; i < m_lines.size(); ++i)
            h += AppTheme::text(TextRole::bodySmall).lineHeight();
        return QSize(280, qMax(56, h + 12));
    }
    void paintContent(QPainter& painter, const QRectF& rect, const PressState&) override {
        const AppColors c = AppColors::of(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The selected box is painted first, so the highlight lies over it and the icon and text
        // lie over both.
        if (m_checked && m_end == End::radio)
            paintRoundedBox(painter, rect, AppTheme::radiusInput, c.selected(), c.selectedBorder());
        if (highlightAmount() > 0)
            paintRoundedBox(painter, rect, AppTheme::radiusInput, highlightColor(c.rowHover()));
        const QColor accent = m_danger ? c.error : c.primary;
        QColor iconColor = m_danger ? c.error : c.onSurfaceVariant;
        if (m_dim)
            iconColor = withOpacity(iconColor, 0.38);
        AppIcons::paint(painter, QRectF(rect.left() + 12, rect.center().y() - 12, 24, 24), m_icon,
                        iconColor, 22);
        // 48 on each side clears the icon and the end mark: 12 margin, 24 for the picture and 12
        // of gap.
        const qreal textLeft = rect.left() + 48;
        const qreal textRight = rect.right() - 48;
        const TextStyle titleStyle = AppTheme::text(TextRole::titleSmall);
        const TextStyle lineStyle = AppTheme::text(TextRole::bodySmall);
        // Centres the title and its lines as one block. With heights 20 and 16 and one line, the
        // text starts 18 above the middle.
        qreal y = rect.center().y() -
                  (titleStyle.lineHeight() + m_lines.size() * lineStyle.lineHeight()) / 2.0;
        // Each call moves y down by the height it drew, so the calls must run from top to bottom.
        // Text that is too wide is cut with an ellipsis, never wrapped, which keeps the height
        // equal to the size hint.
        const auto draw = [&](const QString& text, const TextStyle& style, const QColor& color) {
            painter.setFont(style.font());
            painter.setPen(color);
            const QFontMetrics metrics(painter.font());
            const QRectF line(textLeft, y, textRight - textLeft, style.lineHeight());
            painter.drawText(line, Qt::AlignVCenter | Qt::AlignLeft,
                             metrics.elidedText(text, Qt::ElideRight, int(line.width())));
            y += style.lineHeight();
        };
        draw(m_title, titleStyle, m_danger ? c.error : c.onSurface);
        for (const auto& [text, tone] : m_lines)
            draw(text, lineStyle, AppTheme::toneColor(c, tone));
        const QRectF end(rect.right() - 36, rect.center().y() - 12, 24, 24);
        switch (m_end) {
        case End::radio:
            AppIcons::paint(painter, end,
                            m_checked ? QStringLiteral("radio_button_checked")
                                      : QStringLiteral("radio_button_unchecked"),
                            m_checked ? accent : c.outline, 22);
            break;
        // A ticked box takes the error colour whether or not the row is marked as danger; the
        // radio mark follows the accent instead.
        case End::checkbox:
            AppIcons::paint(painter, end,
                            m_checked ? QStringLiteral("check_box")
                                      : QStringLiteral("check_box_outline_blank"),
                            m_checked ? c.error : c.outline, 22);
            break;
        case End::padlock:
            AppIcons::paint(painter, end, QStringLiteral("lock_person"), c.textMuted, 22);
            break;
        }
    }

private:
    QString m_icon;
    QString m_title;
    End m_end;
    QList<QPair<QString, Tone>> m_lines;
    bool m_danger = false;
    bool m_dim = false;
    bool m_checked = false;
};

// Carries its rule so that refresh() can mark the row whose rule equals the selected one. An empty
// rule is a choice too: the folder then has no rule of its own.
class RuleChoiceRow : public RuleLine {
public:
    RuleChoiceRow(std::optional<OpenRule> rule, QString title)
        : RuleLine(OpenLimitText::icon(rule), std::move(title), End::radio), rule(rule) {}
    std::optional<OpenRule> rule;
};

// An app-only entry gets a padlock in place of a check box. The id and the flag are copied out, so
// the row doesn't need the entry after construction.
class AdmitRow : public RuleLine {
public:
    AdmitRow(const AccountRef& entry, const QString& icon)
        : RuleLine(icon, entry->name(), entry->appOnly() ? End::padlock : End::checkbox),
          id(entry->id()), appOnly(entry->appOnly()) {
        QList<QPair<QString, Tone>> lines;
        QStringList spoken{entry->name()};
        QString second;
        // One second line at most, by priority: the app-only notice, then the user name, then the
        // email. An entry with none of them shows just its name.
        if (appOnly) {
            second = QStringLiteral("App only: AI agents never get it");
        } else if (entry->username() && !entry->username()->isEmpty()) {
            second = *entry->username();
        } else if (entry->email() && !entry->email()->isEmpty()) {
            second = *entry->email();
        }
        if (!second.isEmpty())
            lines.append({second, Tone::muted});
        QString label =
            second.isEmpty() ? entry->name() : QStringLiteral("%1, %2").arg(entry->name(), second);
        // Added below whichever second line was chosen, also to the spoken label. An entry "Mail"
        // with user name "ann" is spoken as "Mail, ann. Ask me each time: still asks yes or no".
        if (entry->askFirst()) {
            const QString ask = QStringLiteral("Ask me each time: still asks yes or no");
            lines.append({ask, Tone::warning});
            label += QStringLiteral(". ") + ask;
        }
        setLines(lines);
        setDimIcon(appOnly);
        setSpokenLabel(label);
        setObjectName(QStringLiteral("admitRow"));
    }
    QString id;
    bool appOnly;
};

// ---- the overview
// --------------------------------------------------------------------------

FolderRulesDialog::FolderRulesDialog(VaultProvider& vault, QWidget* parent)
    : QWidget(parent), m_model(new OpenLimitViewModel(vault, nullptr, this)) {
    // The model was given no auth provider, so it signals changes of the vault alone.
    setObjectName(QStringLiteral("folderRulesDialog"));
    setAccessibleName(QStringLiteral("Folder rules"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 20);
    layout->setSpacing(12);
    layout->addWidget(dialogHeading(QStringLiteral("Folder rules"), &m_subtitle, QString()));
    m_lines = new QWidget();
    auto* lines = new QVBoxLayout(m_lines);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(2);
    layout->addWidget(scrolling(m_lines), 1);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* close = new SecondaryButton(QStringLiteral("Close"), [this]() { emit closeRequested(); });
    close->setObjectName(QStringLiteral("closeButton"));
    close->setCompact(true);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    connect(m_model, &OpenLimitViewModel::changed, this, &FolderRulesDialog::refresh);
    refresh();
}

FolderRulesDialog::~FolderRulesDialog() {
    // The model is a child and is deleted after this body has run, so it is cut off from the vault
    // first and can't signal a dialog that is being torn down.
    m_model->dispose();
}

void FolderRulesDialog::refresh() {
    m_subtitle->setText(QStringLiteral("When AI agents need your master password, folder by "
                                       "folder. The open limit of the vault is %1.")
                            .arg(m_model->limitLabel().toLower()));
    QLayout* layout = m_lines->layout();
    // The rows are thrown away and built anew on each change, so no pointer to a row may be kept
    // across a refresh.
    discardLayoutItems(layout);
    const QList<FolderRuleInfo> folders = m_model->folders();
    if (folders.isEmpty()) {
        auto* none =
            new TextLabel(QStringLiteral("No folders yet. Move an entry to a folder first."),
                          TextRole::body, Tone::muted);
        none->setObjectName(QStringLiteral("noFolders"));
        none->setWordWrap(true);
        layout->addWidget(none);
    }
    for (const FolderRuleInfo& info : folders) {
        SettingsRow::Options options;
        options.subtitle = info.label();
        options.icon = Icons::folder;
        // Comparing the optional directly is false for a folder without a rule, so no separate
        // check is needed.
        options.danger = info.rule == OpenRule::always;
        options.spokenLabel = QStringLiteral("Folder %1, %2").arg(info.name, info.label());
        const QPointer<FolderRulesDialog> self(this);
        // The name is copied because `info` refers to a list that ends with this function, while
        // the action runs on a later tap.
        options.action = [self, name = info.name]() {
            // The coroutine gets the dialog and the folder as parameters, which are copied into
            // its frame. Captures would live in the temporary lambda, which is gone once the
            // coroutine has suspended.
            if (self)
                runDetached(
                    self,
                    [](QPointer<FolderRulesDialog> dialog, QString folder) -> QCoro::Task<> {
                        if (dialog)
                            co_await showFolderRuleDialog(dialog, folder);
                    }(self, name),
                    QStringLiteral("open the folder rule"));
        };
        auto* row = new SettingsRow(info.name, options);
        row->setObjectName(QStringLiteral("folderLine"));
        layout->addWidget(row);
    }
}

// ---- the folder-rule dialog
// ----------------------------------------------------------------

FolderRuleDialog::FolderRuleDialog(VaultProvider& vault, const QString& folder,
                                   std::optional<QString> admit, QWidget* parent)
    : QWidget(parent), m_model(new FolderRuleViewModel(vault, folder, std::move(admit), this)) {
    setObjectName(QStringLiteral("folderRuleDialog"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 20);
    layout->setSpacing(0);
    // Both steps must be built before refresh() runs, since it writes to widgets of each,
    // whichever one is showing.
    m_rulesStep = buildRules(vault);
    m_entriesStep = buildEntries(vault);
    layout->addWidget(m_rulesStep);
    layout->addWidget(m_entriesStep);
    connect(m_model, &FolderRuleViewModel::changed, this, &FolderRuleDialog::refresh);
    refresh();
}

FolderRuleDialog::~FolderRuleDialog() {
    // Marks the model as disposed before Qt deletes it as a child of this dialog.
    m_model->dispose();
}

// Builds the step that picks a rule. Cancel, save and remove get no action here: refresh() sets
// them, because they depend on the model and on whether a save is running.
QWidget* FolderRuleDialog::buildRules(VaultProvider& vault) {
    auto* step = new QWidget();
    step->setObjectName(QStringLiteral("rulesStep"));
    auto* layout = new QVBoxLayout(step);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(dialogHeading(QStringLiteral("Master password for AI agents in this folder"),
                                    nullptr, QStringLiteral("Folder “%1”").arg(m_model->folder())));
    auto* choices = new QWidget();
    auto* list = new QVBoxLayout(choices);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(2);
    // The order on screen. The empty rule comes first and never ask last.
    const QList<std::optional<OpenRule>> rules = {std::nullopt,    OpenRule::each,
                                                  OpenRule::day,   OpenRule::week,
                                                  OpenRule::month, OpenRule::always};
    for (const std::optional<OpenRule>& rule : rules) {
        auto* row = new RuleChoiceRow(rule, OpenLimitText::folderRule(rule));
        row->setObjectName(rule ? QStringLiteral("choice_%1").arg(rule->id())
                                : QStringLiteral("choice_none"));
        // Without a rule the folder follows the vault, so this row names the vault's current
        // limit. The text is read once, when the dialog is built.
        if (!rule)
            row->setLines({{vault.storedPolicy().policy().limit().limitLabel(), Tone::muted}});
        row->setDanger(rule == OpenRule::always);
        row->setSpokenLabel(row->title());
        // A tap only tells the model; the radio marks move when its change signal brings a
        // refresh. The rule is captured by value because the list is local.
        row->setOnTap([this, rule]() { m_model->select(rule); });
        m_choices.append(row);
        list->addWidget(row);
    }
    layout->addWidget(choices);
    // Both notes are created up front and shown by refresh() according to the selected rule.
    m_dangerNote = new KeyNote(OpenLimitText::neverAskNote(), true);
    layout->addWidget(m_dangerNote);
    m_keyNote = new KeyNote(OpenLimitText::keyNote());
    layout->addWidget(m_keyNote);

    m_emptyNote = new QWidget();
    m_emptyNote->setObjectName(QStringLiteral("emptyFolderNote"));
    auto* empty = new QVBoxLayout(m_emptyNote);
    empty->setContentsMargins(0, 0, 0, 0);
    empty->setSpacing(4);
    empty->addWidget(new KeyNote(OpenLimitText::emptyFolder(m_model->folder()), false,
                                 QStringLiteral("folder_off")));
    m_removeRule = new TextAction(QStringLiteral("Remove the rule"));
    m_removeRule->setObjectName(QStringLiteral("removeRuleButton"));
    m_removeRule->setCompact(true);
    empty->addWidget(m_removeRule, 0, Qt::AlignLeft);
    layout->addWidget(m_emptyNote);

    layout->addSpacing(4);
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    buttons->addStretch(1);
    m_cancel = new SecondaryButton(QStringLiteral("Cancel"));
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    // This button and Save share one place in the row: refresh() shows this one for never ask and
    // Save for the other choices.
    m_chooseEntries = new PrimaryButton(QStringLiteral("Choose entries"));
    m_chooseEntries->setObjectName(QStringLiteral("chooseEntriesButton"));
    m_chooseEntries->setTrailingIcon(Icons::arrowForward);
    m_save = new PrimaryButton(QStringLiteral("Save"));
    m_save->setObjectName(QStringLiteral("saveButton"));
    for (AppButton* button : {m_cancel, m_chooseEntries, m_save}) {
        button->setCompact(true);
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);
    return step;
}

// Builds the step that ticks entries for never ask. The rows are made once from the entries of the
// folder at this moment; later refreshes change only their marks.
QWidget* FolderRuleDialog::buildEntries(VaultProvider& vault) {
    auto* step = new QWidget();
    step->setObjectName(QStringLiteral("entriesStep"));
    auto* layout = new QVBoxLayout(step);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(
        dialogHeading(QStringLiteral("Never ask in “%1”").arg(m_model->folder()), nullptr,
                      QStringLiteral("Tick the entries AI agents may use without your master "
                                     "password. The "
                                     "others follow the open limit of the vault.")));
    auto* rows = new QWidget();
    auto* list = new QVBoxLayout(rows);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(2);
    const QList<AccountRef> entries = m_model->entries();
    if (entries.isEmpty()) {
        auto* none = new TextLabel(QStringLiteral("This folder has no entries."), TextRole::body,
                                   Tone::muted);
        none->setObjectName(QStringLiteral("noEntries"));
        list->addWidget(none);
    }
    for (const AccountRef& entry : entries) {
        auto* row = new AdmitRow(entry, ItemTemplateIcon::icon(vault.templateOf(*entry).icon));
        // App-only rows get no tap handler, so a tap can't tick them. The others read the current
        // tick at tap time and pass its opposite to the model.
        if (!row->appOnly)
            row->setOnTap([this, id = row->id]() { m_model->tick(id, !m_model->isTicked(id)); });
        m_admitRows.append(row);
        list->addWidget(row);
    }
    list->addStretch(1);
    layout->addWidget(scrolling(rows), 1);
    m_tickAll = new TextAction(QStringLiteral("Tick all"));
    m_tickAll->setObjectName(QStringLiteral("tickAllButton"));
    m_tickAll->setCompact(true);
    layout->addWidget(m_tickAll, 0, Qt::AlignLeft);

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    buttons->addStretch(1);
    m_back = new SecondaryButton(QStringLiteral("Back"));
    m_back->setObjectName(QStringLiteral("backButton"));
    // Starts without a label because the text holds the number of ticked entries, which refresh()
    // fills in.
    m_saveEntries = new DangerButton(QString());
    m_saveEntries->setObjectName(QStringLiteral("saveEntriesButton"));
    for (AppButton* button : {m_back, m_saveEntries}) {
        button->setCompact(true);
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);
    return step;
}

// Copies the whole state to the widgets and can run at any time after construction. It runs on
// each model change and also from runSave(), because m_gateRunning belongs to the dialog and the
// model doesn't signal it.
void FolderRuleDialog::refresh() {
    FolderRuleViewModel& m = *m_model;
    // Covers the whole of runSave(), not just the time in which the model itself is storing.
    const bool busy = m.saving() || m_gateRunning;
    const bool entriesStep = m.step() == FolderRuleViewModel::Step::entries;
    setAccessibleName(entriesStep ? QStringLiteral("Never ask in “%1”").arg(m.folder())
                                  : QStringLiteral("Master password for AI agents in this folder"));
    m_rulesStep->setVisible(!entriesStep);
    m_entriesStep->setVisible(entriesStep);

    const std::optional<OpenRule> selected = m.selected();
    for (RuleChoiceRow* row : m_choices)
        row->setChecked(row->rule == selected);
    m_dangerNote->setVisible(selected == OpenRule::always);
    // The same two rules set keepsKey in runSave(); a change to one place needs the other, or the
    // note and the gate would disagree.
    m_keyNote->setVisible(selected == OpenRule::week || selected == OpenRule::month);
    m_emptyNote->setVisible(m.emptyWithRule());
    // An empty action while busy keeps a tap from starting anything. Otherwise the selection is
    // cleared first, because save() reads the selected rule at once.
    m_removeRule->setAction(busy ? AppButton::Action() : [this]() {
        m_model->select(std::nullopt);
        save();
    });
    m_cancel->setAction(busy ? AppButton::Action() : [this]() { emit closeRequested(); });
    const bool always = selected == OpenRule::always;
    // Never ask is not saved from this step: the user goes on to the entries, and the save button
    // there stores it.
    m_chooseEntries->setVisible(always);
    m_chooseEntries->setAction([this]() { m_model->chooseEntries(true); });
    m_save->setVisible(!always);
    m_save->setLoading(busy);
    // With nothing changed there is no action, so an identical rule isn't stored again.
    m_save->setAction(m.hasChanges() ? AppButton::Action([this]() { save(); })
                                     : AppButton::Action());

    // The extra test keeps a padlocked row unmarked even if the model holds its id as ticked.
    for (AdmitRow* row : m_admitRows)
        row->setChecked(m.isTicked(row->id) && !row->appOnly);
    // With one tickable entry or none, its own row does the same job. The label and the action
    // both use `all`, so the button does what it says until the next refresh.
    m_tickAll->setVisible(m.tickableCount() > 1);
    const bool all = m.allTicked();
    m_tickAll->setLabel(all ? QStringLiteral("Clear all") : QStringLiteral("Tick all"));
    m_tickAll->setAction([this, all]() { m_model->tickAll(!all); });
    m_back->setAction(busy ? AppButton::Action() : [this]() { m_model->chooseEntries(false); });
    const int n = m.tickedCount();
    // No ticks is a valid choice with its own label. One tick gives "Never ask for 1 entry", three
    // give "Never ask for 3 entries".
    m_saveEntries->setLabel(n == 0
                                ? QStringLiteral("Save without entries")
                                : QStringLiteral("Never ask for %1 %2").arg(n).arg(entriesNoun(n)));
    m_saveEntries->setLoading(busy);
    m_saveEntries->setAction(m.hasChanges() ? AppButton::Action([this]() { save(); })
                                            : AppButton::Action());
    // The two steps differ in size and notes come and go, so the layout around the dialog has to
    // ask for the size again.
    updateGeometry();
}

void FolderRuleDialog::save() {
    // Stops a second save while one is running. runSave() sets the flag before its first await,
    // and a QCoro task starts at once, so even two quick taps start a single run.
    if (m_gateRunning || m_model->saving())
        return;
    QCoro::connect(runSave(), this, []() {});
}

QCoro::Task<> FolderRuleDialog::runSave() {
    m_gateRunning = true;
    refresh();
    const QPointer<FolderRuleDialog> self(this);
    const QPointer<FolderRuleViewModel> model(m_model);
    // Read before the await, since the dialog and its model may be gone after it.
    const std::optional<OpenRule> rule = m_model->selected();
    const bool keepsKey = rule == OpenRule::week || rule == OpenRule::month;
    // Never ask with nothing ticked admits no entry, so it isn't passed on as a never-ask change.
    const bool neverAsk = rule == OpenRule::always && m_model->tickedCount() > 0;
    // Bound to a name before it is awaited (g++ 12 and lambda temporaries).
    QCoro::Task<bool> change = changeAgentRule(
        this,
        [model]() -> QCoro::Task<> {
            if (model)
                co_await model->save();
        },
        keepsKey, m_model->changeLabel(), neverAsk);
    // The dialog can be closed and deleted during this wait, which is why self is tested before
    // any member is used.
    const bool saved = co_await std::move(change);
    if (!self)
        co_return;
    // Cleared before the refresh, which would otherwise leave the buttons loading after a refused
    // or failed change.
    m_gateRunning = false;
    refresh();
    // Comes last because the listener removes the route. The `this->` is needed: the local bool
    // hides the signal of the same name.
    if (saved)
        emit this->saved();
}

// ---- opening them
// --------------------------------------------------------------------------

Route* showFolderRulesDialog(QWidget* context) {
    Navigator* navigator = Navigator::of(context);
    AppContext* app = AppContext::of(context);
    // Returns null and creates no dialog when the widget has no navigator or app context around
    // it, or when the app has no vault.
    if (!navigator || !app || !app->vault())
        return nullptr;
    auto* dialog = new FolderRulesDialog(*app->vault());
    Navigator::DialogOptions options;
    options.maxWidth = 480;
    options.maxHeight = 640;
    options.name = QStringLiteral("folderRules");
    Route* route = navigator->showDialog(dialog, options);
    const QPointer<Navigator> nav(navigator);
    // The route is the context of the connection, so the handler goes away with it and the plain
    // route pointer stays valid inside. The navigator is held weakly because it can go first.
    QObject::connect(dialog, &FolderRulesDialog::closeRequested, route, [nav, route]() {
        if (nav)
            nav->removeRoute(route);
    });
    return route;
}

QCoro::Task<bool> showFolderRuleDialog(QWidget* context, QString folder,
                                       std::optional<QString> admit) {
    Navigator* navigator = Navigator::of(context);
    AppContext* app = AppContext::of(context);
    if (!navigator || !app || !app->vault())
        co_return false;
    auto* dialog = new FolderRuleDialog(*app->vault(), folder, std::move(admit));
    Navigator::DialogOptions options;
    options.maxWidth = 480;
    options.maxHeight = 680;
    options.name = QStringLiteral("folderRule");
    const QPointer<FolderRuleDialog> panel(dialog);
    // Keeps the dialog open while the model is storing. A deleted panel gives false, so it can't
    // hold the route.
    options.holdOpen = [panel]() { return panel && panel->viewModel()->saving(); };
    Route* route = navigator->showDialog(dialog, options);
    const QPointer<Navigator> nav(navigator);
    QObject::connect(dialog, &FolderRuleDialog::closeRequested, route, [nav, route]() {
        if (nav)
            nav->removeRoute(route, false);
    });
    // The two signals differ only in the result they leave: closing gives false and a finished
    // save gives true.
    QObject::connect(dialog, &FolderRuleDialog::saved, route, [nav, route]() {
        if (nav)
            nav->removeRoute(route, true);
    });
    const QVariant result = co_await resultOf(route);
    // Anything other than a bool counts as not saved, so a route that ends without a result gives
    // false.
    co_return result.typeId() == QMetaType::Bool&& result.toBool();
}

} // namespace quillbox
