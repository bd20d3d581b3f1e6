/*
 * Shows one door code and rebuilds its widgets when the data behind them has changed. The model's
 * changed signal leads to refresh(), which compares a digest of the entry with the last one and,
 * if they differ, replaces the whole tree. The embedded flag picks between a pane with its own
 * header and empty state, and a page with a back bar. The copy feedback belongs to the view and
 * not to the rebuilt tree, so its state survives a rebuild. Toggling the favourite and deleting
 * run as detached coroutines with guarded pointers, since the view may be gone before they end.
 */
#include "ui/features/door/views/door_code_detail_view.h"

#include "models/errors.h"
#include "providers/vault_provider.h"
#include "ui/app/app_context.h"
#include "ui/core/announce.h"
#include "ui/core/detached.h"
#include "ui/core/navigation/message_host.h"
#include "ui/core/navigation/navigator.h"
#include "ui/core/theme/app_colors.h"
#include "ui/core/theme/app_icons.h"
#include "ui/core/vault_selection.h"
#include "ui/core/widgets/app_button.h"
#include "ui/core/widgets/app_icon_button.h"
#include "ui/core/widgets/app_menu.h"
#include "ui/core/widgets/app_top_bar.h"
#include "ui/core/widgets/code_text.h"
#include "ui/core/widgets/confirm_dialog.h"
#include "ui/core/widgets/containers.h"
#include "ui/core/widgets/copy_feedback.h"
#include "ui/core/widgets/text_label.h"
#include "ui/features/account/views/account_image.h"
#include "ui/features/door/views/door_widgets.h"
#include "utils/locked_memory.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quillbox {

namespace {

// A salted digest: the view holds no copy of the codes in its key.
QString keyOf(const QStringList& parts) {
    return saltedDigest(parts);
}

// Takes a guarded pointer because the callbacks of the code pills hold one; if the model is gone,
// nothing is noted.
void noteCopy(const QPointer<DoorCodeDetailViewModel>& model) {
    if (model)
        runDetached(model, model->copied(), QStringLiteral("note the copy"));
}

QString spokenCode(const NamedCode& code) {
    // A label of blanks counts as none and is read as "Code".
    const QString label = code.label.trimmed().isEmpty() ? QStringLiteral("Code") : code.label;
    // Both values go into one arg() call, which fills the places in a single pass. With two
    // chained calls, a label such as "Gate %2" would have its own "%2" replaced by the code.
    return QStringLiteral("%1 %2").arg(label, CodeText::spokenText(code.code));
}

// The big main code: tapping it copies.
class HeroCode : public Pressable {
public:
    HeroCode(const NamedCode& code, std::function<void()> copy) {
        setObjectName(QStringLiteral("heroCode"));
        setSpokenLabel(spokenCode(code));
        setFocusRingRadius(12);
        setTip(QStringLiteral("Copy code"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(8, 4, 8, 4);
        auto* big = new BigCode(code.code, spokenCode(code), this);
        big->setObjectName(QStringLiteral("mainCode"));
        // Lets clicks on the digits through to this Pressable; otherwise the child would lie over
        // the tap area.
        big->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(big);
        // The child carries the same spoken text as this widget, so a screen reader would
        // otherwise meet the code twice.
        setExcludeChildSemantics(true);
        setExpanding(true);
        setOnTap(std::move(copy));
    }
};

} // namespace

DoorCodeDetailView::DoorCodeDetailView(VaultProvider& vault, const QString& id, bool embedded,
                                       QWidget* parent)
    : QWidget(parent), m_model(new DoorCodeDetailViewModel(vault, id, this)), m_embedded(embedded),
      m_feedback(new CopyFeedback(this)) {
    setObjectName(embedded ? QStringLiteral("doorPaneView") : QStringLiteral("doorPage"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    connect(m_model, &DoorCodeDetailViewModel::changed, this, &DoorCodeDetailView::refresh);
    // Changes the existing button in place, without a rebuild. The pointer is null while no main
    // code is shown, hence the checks.
    connect(m_feedback, &CopyFeedback::changed, this, [this]() {
        if (m_copyButton)
            m_copyButton->setLabel(m_feedback->copied() ? QStringLiteral("Copied")
                                                        : QStringLiteral("Copy code"));
        if (m_copyButton)
            m_copyButton->setLeadingIcon(m_feedback->copied() ? Icons::check : Icons::copy);
    });
    // Nothing is built yet, so this first call always builds, whatever the key is.
    refresh();
}

DoorCodeDetailView::~DoorCodeDetailView() {
    // From here on refresh() returns early. The model is a child and is deleted later, by the base
    // class.
    m_model->dispose();
}

// Decides what counts as a change: refresh() skips the rebuild when this value is the same, so a
// newly shown property of the entry has to be added here too. A missing entry gives one fixed
// word, so repeated changes do not rebuild the empty state.
QString DoorCodeDetailView::contentKey() const {
    const AccountRef entry = m_model->account();
    if (!entry)
        return QStringLiteral("gone");
    return keyOf({entry->name(), encodeJson(entry->doorCode()->toJson()),
                  QString::number(entry->isFavorite()), entry->icon().value_or(QString())});
}

void DoorCodeDetailView::refresh() {
    if (m_model->isDisposed())
        return;
    const QString key = contentKey();
    // The second test covers the first call, when there is no tree to keep.
    if (key == m_key && m_built)
        return;
    m_key = key;
    // Keep the keyboard focus in this view across the rebuild.
    const bool hadFocus = m_built && m_built->isAncestorOf(QApplication::focusWidget());
    if (m_built) {
        // The old tree leaves the view at once but is deleted from the event loop, because this
        // call may come from a button inside it whose handler is still running.
        m_built->hide();
        m_built->setParent(nullptr);
        m_built->deleteLater();
    }
    // The old buttons live on until that deletion, so the pointers are cleared by hand. The
    // builders below set them again if the new tree has these buttons.
    m_copyButton = nullptr;
    m_moreButton = nullptr;
    auto* built = new QWidget(this);
    auto* column = new QVBoxLayout(built);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const bool exists = m_model->exists();
    // Four cases follow: a pane shows the empty state, or header and content; a page shows its bar
    // above the content, or above blank space when the entry is gone.
    if (m_embedded) {
        if (!exists) {
            auto* empty =
                new EmptyState(QStringLiteral("door_front"), QStringLiteral("Select a door code"));
            empty->setObjectName(QStringLiteral("emptyState"));
            column->addWidget(empty, 1);
        } else {
            column->addWidget(header());
            column->addWidget(new Divider());
        }
    } else {
        // The bar is added even when the entry is gone, so the way back stays.
        column->addWidget(topBar());
    }
    if (exists) {
        auto* scroll = new QScrollArea();
        scroll->setObjectName(QStringLiteral("doorScroll"));
        // The content takes the width of the viewport, so long texts wrap. That fits the
        // horizontal scroll bar being switched off.
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->viewport()->setAutoFillBackground(false);
        scroll->setWidget(content());
        column->addWidget(scroll, 1);
    } else if (!m_embedded) {
        // Takes the free height, so the bar stays at the top without any content below it.
        column->addStretch(1);
    }
    m_layout->addWidget(built);
    m_built = built;
    // The focus goes to the new container, not to the counterpart of the widget that had it.
    if (hadFocus)
        built->setFocus(Qt::OtherFocusReason);
}

QWidget* DoorCodeDetailView::moreButton() {
    auto* more = new AppIconButton(QStringLiteral("more_vert"), QStringLiteral("More options"),
                                   [this]() { showMoreMenu(); });
    more->setObjectName(QStringLiteral("moreButton"));
    more->setTip(QStringLiteral("More options"));
    // Kept as the anchor from which showMoreMenu() hangs the menu.
    m_moreButton = more;
    return more;
}

QWidget* DoorCodeDetailView::header() {
    // Used below without a check: refresh() calls header() only when the entry exists.
    const AccountRef entry = m_model->account();
    auto* box = new QWidget();
    box->setObjectName(QStringLiteral("doorHeader"));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(24, 16, 16, 12);
    row->setSpacing(12);
    auto* icon = new AccountIcon(44);
    icon->setObjectName(QStringLiteral("doorIcon"));
    icon->setAccount(*entry, m_model->vault()->templateOf(*entry));
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    auto* titleRow = new QHBoxLayout();
    titleRow->setSpacing(6);
    auto* title = new TextLabel(m_model->title(), TextRole::title);
    title->setObjectName(QStringLiteral("doorTitle"));
    title->setHeading(true);
    // The minimum width set next is the text's width plus 4, at most 360. A title 200 pixels wide
    // asks for 204; one of 500 asks for 360 and is shortened if the row gives no more.
    title->setElide(true);
    // Elided titles take their natural width up to what the row can give.
    title->setMinimumWidth(
        qMin(QFontMetrics(title->font()).horizontalAdvance(title->text()) + 4, 360));
    titleRow->addWidget(title, 0);
    if (m_model->isFavourite()) {
        auto* badge = new FavouriteBadge(16);
        badge->setObjectName(QStringLiteral("favouriteBadge"));
        titleRow->addWidget(badge, 0, Qt::AlignVCenter);
    }
    // Takes the spare width, so the badge stays next to the title and is not pushed to the far
    // end.
    titleRow->addStretch(1);
    texts->addLayout(titleRow);
    if (const std::optional<QString> area = m_model->area()) {
        auto* label = new TextLabel(*area, TextRole::bodySmall, Tone::variant);
        label->setObjectName(QStringLiteral("doorArea"));
        label->setElide(true);
        texts->addWidget(label);
    }
    row->addLayout(texts, 1);
    // The lambda needs this-> because the local variable edit hides the method of the same name,
    // even inside its own initializer.
    auto* edit = new SecondaryButton(QStringLiteral("Edit"), [this]() { this->edit(); });
    edit->setObjectName(QStringLiteral("editButton"));
    edit->setLeadingIcon(Icons::edit);
    edit->setCompact(true);
    row->addWidget(edit, 0, Qt::AlignVCenter);
    row->addWidget(moreButton(), 0, Qt::AlignVCenter);
    return box;
}

QWidget* DoorCodeDetailView::topBar() {
    auto* bar = new AppTopBar(m_model->title(), AppTopBar::Variant::back);
    bar->setObjectName(QStringLiteral("doorTopBar"));
    bar->setBackLabel(QStringLiteral("Back"));
    // The menu's actions need an entry, so without one the bar offers just the way back.
    if (m_model->exists())
        bar->addAction(moreButton());
    return bar;
}

// Returns a card in both cases: with the main code, or with a line saying there is none. In the
// second case m_copyButton stays null and the feedback handler has nothing to update.
QWidget* DoorCodeDetailView::hero() {
    const std::optional<NamedCode> main = m_model->mainCode();
    auto* box = new QWidget();
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    if (!main) {
        auto* none =
            new TextLabel(QStringLiteral("No code saved"), TextRole::bodyLarge, Tone::variant);
        none->setObjectName(QStringLiteral("noCode"));
        none->setAlignment(Qt::AlignCenter);
        column->addWidget(none);
    } else {
        if (!main->label.trimmed().isEmpty()) {
            auto* caption = new TextLabel(main->label.trimmed(), TextRole::label, Tone::variant);
            caption->setObjectName(QStringLiteral("mainCodeLabel"));
            caption->setAlignment(Qt::AlignCenter);
            caption->setAccessibleName(QString());
            column->addWidget(caption);
        }
        // The big code and the button below share copyMainCode(), so both copy what the model
        // holds at the time of the tap.
        column->addWidget(new HeroCode(*main, [this]() { copyMainCode(); }));
        // The label starts from the feedback's state, so a rebuild shortly after a copy still
        // shows "Copied".
        auto* copy = new SecondaryButton(m_feedback->copied() ? QStringLiteral("Copied")
                                                              : QStringLiteral("Copy code"),
                                         [this]() { copyMainCode(); });
        copy->setObjectName(QStringLiteral("copyCodeButton"));
        copy->setLeadingIcon(m_feedback->copied() ? Icons::check : Icons::copy);
        m_copyButton = copy;
        column->addWidget(copy, 0, Qt::AlignHCenter);
    }
    auto* card = new SectionCard(box);
    card->setObjectName(QStringLiteral("heroPanel"));
    return card;
}

// Stacks the sections from top to bottom: area, main code, steps, other codes, note. The main
// code's card is always there; a section with no data is left out, title included.
QWidget* DoorCodeDetailView::content() {
    auto* column = new QWidget();
    column->setObjectName(QStringLiteral("doorColumn"));
    column->setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(column);
    // In the pane the side margin of 24 equals the left margin in header(), so the two line up. A
    // page uses 16.
    layout->setContentsMargins(m_embedded ? 24 : 16, 16, m_embedded ? 24 : 16, 24);
    layout->setSpacing(16);
    // In the pane the area already stands under the title in header().
    if (!m_embedded) {
        if (const std::optional<QString> area = m_model->area()) {
            auto* label = new TextLabel(*area, TextRole::titleSmall, Tone::variant);
            label->setObjectName(QStringLiteral("doorArea"));
            label->setWordWrap(true);
            layout->addWidget(label);
        }
    }
    layout->addWidget(hero());

    const QStringList steps = m_model->steps();
    if (!steps.isEmpty()) {
        auto* list = new StepList(steps, this);
        auto* panel = new SectionCard(list, QStringLiteral("Entry Sequence"));
        panel->setObjectName(QStringLiteral("stepsPanel"));
        layout->addWidget(panel);
    }

    // With three codes the hero card shows the first and this list gets two rows; with one code or
    // none the list is empty and the title is left out too.
    const QList<NamedCode> others = m_model->otherCodes();
    if (!others.isEmpty()) {
        auto* title = new TextLabel(QStringLiteral("Other Codes for this Building"),
                                    TextRole::titleSmall, Tone::variant);
        title->setObjectName(QStringLiteral("otherCodesTitle"));
        title->setHeading(true);
        layout->addWidget(title);
        auto* list = new QWidget();
        list->setObjectName(QStringLiteral("otherCodes"));
        auto* rows = new QVBoxLayout(list);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(8);
        const QColor primary = AppColors::of(this).primary;
        // The callbacks of the rows hold this guarded pointer and not the view, because old rows
        // can outlast a rebuild until their deletion.
        const QPointer<DoorCodeDetailViewModel> model(m_model);
        for (const NamedCode& code : others) {
            auto* row = new QWidget();
            row->setObjectName(QStringLiteral("otherCodeRow"));
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(12, 8, 8, 8);
            line->setSpacing(12);
            auto* pin = new QLabel();
            // The screen's pixel ratio is passed along so that the icon can be drawn sharply on
            // dense displays.
            pin->setPixmap(
                AppIcons::pixmap(QStringLiteral("pin"), primary, 20, devicePixelRatioF()));
            pin->setAlignment(Qt::AlignCenter);
            auto* tile = new InsetBox(pin);
            tile->setFixedSize(40, 40);
            line->addWidget(tile, 0, Qt::AlignVCenter);
            auto* label = new TextLabel(code.label, TextRole::body);
            label->setObjectName(QStringLiteral("otherCodeLabel"));
            label->setWordWrap(true);
            // Limits a wrapped label to two lines: with a line height of 20 the label gets at most
            // 40 pixels, so a long name cannot stretch its row.
            label->setMaximumHeight(label->textStyle().lineHeight() * 2);
            line->addWidget(label, 1);
            auto* pill = new DoorCodePill(code.label, code.code);
            pill->setSpokenLabel(QStringLiteral("Copy %1 code").arg(code.label));
            // The main code reports its copy through copyMainCode(); a pill reports it through
            // this callback, and both end in noteCopy().
            pill->setOnCopied([model]() { noteCopy(model); });
            line->addWidget(pill, 0, Qt::AlignVCenter);
            auto* card = new SectionCard(row);
            // The row has its own margins, so padding in the card would add to them.
            card->setPadding(0);
            rows->addWidget(card);
        }
        layout->addWidget(list);
    }

    if (const std::optional<QString> note = m_model->note()) {
        auto* content = new QWidget();
        auto* row = new QHBoxLayout(content);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(10);
        auto* mark = new QLabel();
        mark->setPixmap(AppIcons::pixmap(QStringLiteral("info_outline"),
                                         AppColors::of(this).onSurfaceVariant, 18,
                                         devicePixelRatioF()));
        row->addWidget(mark, 0, Qt::AlignTop);
        auto* text = new TextLabel(*note, TextRole::body, Tone::variant);
        text->setObjectName(QStringLiteral("doorNote"));
        // Without this a label guesses the format, and a note containing something like "<b>"
        // could be drawn as markup instead of as typed.
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        row->addWidget(text, 1);
        auto* box = new InsetBox(content);
        box->setObjectName(QStringLiteral("notePanel"));
        layout->addWidget(box);
    }
    // The scroll area stretches the column to the viewport's height; this takes the surplus, so
    // the sections keep their size and stay at the top.
    layout->addStretch(1);
    return column;
}

// ---- actions ----------------------------------------------------------------------------

void DoorCodeDetailView::copyMainCode() {
    // Read again at each tap, so the copy has the current code. A missing or empty code leaves the
    // clipboard alone.
    const std::optional<NamedCode> main = m_model->mainCode();
    if (!main || main->code.isEmpty())
        return;
    // The copy is noted only when copy() reports success.
    if (m_feedback->copy(main->code, QStringLiteral("Code copied"), true))
        noteCopy(m_model);
}

void DoorCodeDetailView::edit() {
    AppContext* app = AppContext::of(this);
    // The link may be unset, in which case the button does nothing. Only the id is handed over,
    // not the entry.
    if (app && app->links().editEntry)
        app->links().editEntry(this, m_model->id());
}

void DoorCodeDetailView::toggleFavourite() {
    // The lambda captures nothing and takes its pointers as parameters on purpose: parameters are
    // copied into the coroutine's frame, while captures would die with the lambda when this method
    // returns, possibly before the task ends.
    const auto run = [](QPointer<DoorCodeDetailViewModel> model,
                        QPointer<QWidget> context) -> QCoro::Task<> {
        try {
            if (model)
                co_await model->toggleFavourite();
        } catch (...) {
            // If the view has gone by now there is no place for the message, and the error is
            // dropped here.
            if (context)
                showMessage(
                    context,
                    QStringLiteral("Could not save: %1").arg(errorText(std::current_exception())));
        }
    };
    runDetached(this, run(m_model, QPointer<QWidget>(this)),
                QStringLiteral("toggle the favourite"));
}

void DoorCodeDetailView::showMoreMenu() {
    if (!m_model->exists())
        return;
    auto* menu = new AppMenu(this);
    menu->setObjectName(QStringLiteral("moreMenu"));
    menu->setAccessibleName(QStringLiteral("More options"));
    // A new menu is made at each opening; without this the closed ones would pile up as children
    // of the view.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const AppColors colors = AppColors::of(this);
    // In the pane the header already has an Edit button, so the entry is added for the page alone.
    if (!m_embedded) {
        QAction* edit = menu->addAction(AppIcons::icon(Icons::edit, colors.onSurfaceVariant, 18),
                                        QStringLiteral("Edit"));
        edit->setObjectName(QStringLiteral("editAction"));
        connect(edit, &QAction::triggered, this, &DoorCodeDetailView::edit);
    }
    // Read when the menu opens, so icon and wording match the current state; the action itself
    // just toggles.
    const bool favourite = m_model->isFavourite();
    QAction* star = menu->addAction(
        AppIcons::icon(favourite ? Icons::star : Icons::starOutlined, colors.onSurfaceVariant, 18),
        favourite ? QStringLiteral("Remove from favourites") : QStringLiteral("Add to favourites"));
    star->setObjectName(QStringLiteral("favouriteAction"));
    connect(star, &QAction::triggered, this, &DoorCodeDetailView::toggleFavourite);
    menu->addSeparator();
    QAction* remove =
        menu->addAction(AppIcons::icon(Icons::delete_, colors.error, 18), QStringLiteral("Delete"));
    remove->setObjectName(QStringLiteral("deleteAction"));
    AppMenu::setDanger(remove);
    connect(remove, &QAction::triggered, this, &DoorCodeDetailView::confirmDelete);
    // Falls back to the view itself when there is no button to hang the menu from.
    QWidget* anchor = m_moreButton ? m_moreButton.data() : this;
    // Lines up the right edges, just below the anchor. For a button 40 wide and a menu 200 wide, x
    // is 40 - 200 = -160 from the button's left edge.
    menu->popup(
        anchor->mapToGlobal(QPoint(anchor->width() - menu->sizeHint().width(), anchor->height())));
}

void DoorCodeDetailView::confirmDelete() {
    if (!m_model->exists())
        return;
    // No captures, for the same reason as in toggleFavourite(). Title and id are passed as copies
    // because they are needed after the entry is deleted. The window is the navigator, which can
    // still show messages when the view is gone.
    const auto run = [](QPointer<DoorCodeDetailView> self, QPointer<QWidget> window, QString title,
                        QString id) -> QCoro::Task<> {
        const bool yes = co_await showConfirmDialog(
            self, QStringLiteral("Delete %1?").arg(title),
            QStringLiteral("It waits in the trash for 30 days."), QStringLiteral("Delete"));
        // The dialog can stay open for long, so the view is checked again before its model is
        // used.
        if (!yes || !self)
            co_return;
        try {
            co_await self->m_model->deleteAccount();
        } catch (...) {
            const QString error = errorText(std::current_exception());
            // The message goes to the view if it is still there, else to the navigator, and is
            // dropped if both are gone.
            if (self || window)
                showMessage(self ? self.data() : window.data(),
                            QStringLiteral("Could not delete: %1").arg(error));
            // After a failure the entry still counts as present here, so the view stays open and
            // the selection is kept.
            co_return;
        }
        // Shown on the navigator and not on the view, because the view may close in the next step.
        if (window)
            showMovedToTrash(window, title, id);
        if (!self)
            co_return;
        // A pane is not closed: clearing the selection is enough. A page closes its own route
        // instead.
        if (self->m_embedded) {
            if (AppContext* app = AppContext::of(self); app && app->selection())
                app->selection()->clear();
        } else if (Navigator* navigator = Navigator::of(self)) {
            // Closes the page only while it is on top. If another screen was opened during the
            // deletion, that one is left alone.
            if (Route* route = navigator->routeOf(self); route && navigator->topRoute() == route)
                navigator->closeIfTop(route);
        }
    };
    runDetached(this,
                run(QPointer<DoorCodeDetailView>(this), QPointer<QWidget>(Navigator::of(this)),
                    m_model->title(), m_model->id()),
                QStringLiteral("delete the door code"));
}

} // namespace quillbox
