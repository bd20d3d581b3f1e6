/*
 * Builds the screen of one entry as a column of slots, either as a page of its own or embedded in
 * a pane. Model changes and resizes both lead to refresh, which derives a key for each section
 * from what it shows and hands it over with a builder, so a section is rebuilt when its key
 * changes. The builders read the model again and return new widgets. Slow actions such as deleting
 * or starring run as detached coroutines with weak pointers, because the view or the button that
 * began them can disappear while they wait.
 */
#include "ui/features/account/views/account_detail_view.h"

#include "models/errors.h"
#include "providers/vault_provider.h"
#include "ui/app/app_context.h"
#include "ui/core/announce.h"
#include "ui/core/detached.h"
#include "ui/core/navigation/message_host.h"
#include "ui/core/navigation/navigator.h"
#include "ui/core/theme/app_colors.h"
#include "ui/core/theme/app_icons.h"
#include "ui/core/theme/app_theme.h"
#include "ui/core/widgets/app_button.h"
#include "ui/core/widgets/app_menu.h"
#include "ui/core/widgets/app_top_bar.h"
#include "ui/core/widgets/code_bar.h"
#include "ui/core/widgets/confirm_dialog.h"
#include "ui/core/widgets/containers.h"
#include "ui/core/widgets/copy_feedback.h"
#include "ui/core/widgets/labeled_field.h"
#include "ui/core/widgets/live_totp.h"
#include "ui/core/widgets/text_label.h"
#include "ui/features/account/views/account_image.h"
#include "ui/features/account/views/backup_codes_view.h"
#include "ui/features/account/views/detail_section.h"
#include "ui/features/account/views/login_guide_view.h"
#include "ui/features/account/views/move_to_folder_dialog.h"
#include "ui/features/account/views/password_history_section.h"
#include "ui/features/account/views/security_questions_view.h"
#include "ui/features/account/views/totp_qr_panel.h"
#include "utils/locked_memory.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quillbox {

namespace {

// Wide enough for the pane's side-by-side rows and four code tiles in a row.
constexpr int kWideFrom = 520;

// A section's key is a salted digest of what it shows: the view holds no further copy of a
// password, an answer or a code for as long as it lives.
QString keyOf(const QStringList& parts) {
    return saltedDigest(parts);
}

// Shared by the copy callbacks of this view. The note runs detached so that copying does not wait
// for it, and a callback that outlives the model does nothing.
void noteCopy(const QPointer<AccountDetailViewModel>& model) {
    if (model)
        runDetached(model, model->copied(), QStringLiteral("note the copy"));
}

Tone toneOf(ExpiryTone tone) {
    // There is no default case, so a compiler that checks enum switches can point out a tone added
    // later. The normal tone leaves the switch and takes the variant colour below.
    switch (tone) {
    case ExpiryTone::warning:
        return Tone::warning;
    case ExpiryTone::danger:
        return Tone::error;
    case ExpiryTone::normal:
        break;
    }
    return Tone::variant;
}

// Where messages go when the screen that started an action has gone meanwhile.
QPointer<QWidget> messageContext(QWidget* screen) {
    return QPointer<QWidget>(screen->window());
}

} // namespace

// ---- website link -----------------------------------------------------------------------

namespace {

// The website as a link when the desktop can open it; an address it cannot open (an app's
// link such as android://…) is plain text, never a link that does nothing.
QWidget* websiteOf(AccountDetailViewModel* model, const QString& label, bool carriesName) {
    // The choice follows websiteUri, not the label: the same label becomes a link or plain text
    // depending on whether the model offers something to open.
    if (model->websiteUri())
        return new WebsiteLink(model, label, carriesName);
    auto* text = new TextLabel(label, TextRole::body, Tone::variant);
    text->setObjectName(QStringLiteral("websiteText"));
    text->setElide(true);
    return text;
}

} // namespace

WebsiteLink::WebsiteLink(AccountDetailViewModel* model, const QString& label, bool carriesName,
                         QWidget* parent)
    : Pressable(parent), m_model(model), m_label(label) {
    setObjectName(QStringLiteral("websiteLink"));
    setMinTapSize(QSize(0, 32));
    setFocusRingRadius(6);
    const QString name = model->account() ? model->account()->name() : QString();
    // With carriesName the link speaks the entry's name as well as its target. The entry card asks
    // for this because its name is not marked as a heading when a link is present; the pane header
    // marks the name itself and passes false.
    setSpokenLabel(carriesName ? QStringLiteral("%1, open %2").arg(name, label)
                               : QStringLiteral("Open %1").arg(label));
    setTip(QStringLiteral("Open %1").arg(label));
    setOnTap([this]() { open(); });
    setOnLongPress([this]() { copy(); });
}

void WebsiteLink::open() {
    if (!m_model)
        return;
    // No result and a false result are both treated as a failure to open, so either one leads to
    // the message below.
    const std::optional<bool> opened = m_model->openWebsite();
    if (opened.value_or(false))
        return;
    // The wording follows the template: a template that calls this module something other than
    // "Website" gets the general word "link".
    const QString label = m_model->itemTemplate().labelOf(ItemModule::website);
    showMessage(this, label == QStringLiteral("Website")
                          ? QStringLiteral("Could not open the website")
                          : QStringLiteral("Could not open the link"));
}

// The long press copies the stored address with its outer spaces removed, not the shorter label on
// screen. An entry that has gone or a blank address ends it without a message.
void WebsiteLink::copy() {
    if (!m_model)
        return;
    const AccountRef entry = m_model->account();
    const QString text = entry ? entry->website().value_or(QString()).trimmed() : QString();
    if (text.isEmpty())
        return;
    const QString label = m_model->itemTemplate().labelOf(ItemModule::website);
    // The copy is noted and announced only once the clipboard has taken the text; a failed copy
    // must not count as one.
    if (!copyToClipboard(this, text, QStringLiteral("%1 copied").arg(label)))
        return;
    noteCopy(m_model);
    showMessage(this, QStringLiteral("%1 copied").arg(label));
}

// The extra 24 pixels cover the 22 that paintContent keeps free for the icon, plus 2 to spare. At
// exactly this width the label is therefore drawn whole instead of being elided.
QSize WebsiteLink::contentSizeHint() const {
    const QFontMetrics metrics(AppTheme::font(TextRole::body));
    return QSize(metrics.horizontalAdvance(m_label) + 24, qMax(metrics.height(), 20));
}

void WebsiteLink::paintContent(QPainter& painter, const QRectF& rect, const PressState& state) {
    const AppColors colors = AppColors::of(this);
    QFont font = AppTheme::font(TextRole::body);
    font.setUnderline(state.hovered || state.pressed);
    painter.setFont(font);
    painter.setPen(colors.primary);
    // The 22 pixels on the right hold a gap of 4, the icon's 16 and a margin of 2.
    const QRectF text = rect.adjusted(0, 0, -22, 0);
    painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                     painter.fontMetrics().elidedText(m_label, Qt::ElideMiddle, int(text.width())));
    // The icon follows the end of the text but never leaves the reserved strip. In a width of 300
    // the text gets 278: a label 100 wide puts the icon at 104, while one 400 wide is elided and
    // puts it at 282, ending at 298.
    const qreal advance =
        qMin(qreal(painter.fontMetrics().horizontalAdvance(m_label)), text.width());
    AppIcons::paint(painter, QRectF(rect.left() + advance + 4, rect.center().y() - 8, 16, 16),
                    QStringLiteral("open_in_new"), colors.primary, 14);
}

// ---- favourite --------------------------------------------------------------------------

FavouriteButton::FavouriteButton(AccountDetailViewModel* model, bool favourite, QWidget* parent)
    : AppIconButton(favourite ? Icons::star : Icons::starOutlined,
                    favourite ? QStringLiteral("Remove from favourites")
                              : QStringLiteral("Add to favourites"),
                    {}, parent),
      m_model(model) {
    setObjectName(QStringLiteral("favouriteButton"));
    setTip(spokenLabel());
    setToggled(favourite);
    if (favourite)
        setColor(AppColors::of(parent).warning);
    setOnTap([this]() {
        // The lambda captures nothing and takes weak pointers as parameters, since parameters live
        // in the coroutine's frame while captures would belong to a closure that ends with this
        // tap. The frame can then outlast the button.
        const auto run = [](QPointer<AccountDetailViewModel> model,
                            QPointer<QWidget> context) -> QCoro::Task<> {
            try {
                if (model)
                    co_await model->toggleFavourite();
            } catch (...) {
                if (context)
                    showMessage(context, QStringLiteral("Could not save: %1")
                                             .arg(errorText(std::current_exception())));
            }
        };
        // The window serves as the place for messages because this button may not survive its own
        // action: both headers include the favourite state in their key and put in a new button
        // when it changes.
        runDetached(this, run(m_model, messageContext(this)),
                    QStringLiteral("toggle the favourite"));
    });
}

// ---- the detail -------------------------------------------------------------------------

AccountDetailView::AccountDetailView(VaultProvider& vault, const QString& id, bool embedded,
                                     AccountDetailViewModel::Launcher launcher, QWidget* parent)
    : QWidget(parent), m_model(new AccountDetailViewModel(vault, id, std::move(launcher), this)),
      m_embedded(embedded) {
    setObjectName(embedded ? QStringLiteral("detailPaneView") : QStringLiteral("detailPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_top = new KeyedSlot(embedded ? QStringLiteral("paneHeader") : QStringLiteral("topBar"));
    layout->addWidget(m_top);
    if (embedded)
        layout->addWidget(new Divider());

    auto* scroll = new QScrollArea();
    scroll->setObjectName(QStringLiteral("detailScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Neither the viewport nor the column paints a background, so whatever lies behind the view
    // shows through.
    scroll->viewport()->setAutoFillBackground(false);
    auto* column = new QWidget();
    column->setObjectName(QStringLiteral("detailColumn"));
    column->setAutoFillBackground(false);
    auto* sections = new QVBoxLayout(column);
    sections->setContentsMargins(embedded ? 24 : 16, 16, embedded ? 24 : 16, 24);
    sections->setSpacing(16);
    // Slots are created once, in screen order, and later only change their content. Each is also
    // listed in m_slots, which lets refresh empty them together when the entry disappears, so a
    // new section should be made through this helper.
    const auto slot = [&](const char* name) {
        auto* s = new KeyedSlot(QString::fromLatin1(name));
        sections->addWidget(s);
        m_slots << s;
        return s;
    };
    // In a pane the header above the scroll area already shows the image, name and website, so the
    // card exists only on the page and refresh tests for it.
    if (!embedded)
        m_card = slot("entryCard");
    m_code = slot("codeSlot");
    m_credentials = slot("credentialsSlot");
    m_expiry = slot("expirySlot");
    m_appOnly = slot("appOnlySlot");
    m_askFirst = slot("askFirstSlot");
    m_folderRule = slot("folderRuleSlot");
    m_guide = slot("guideSlot");
    m_questions = slot("questionsSlot");
    m_codes = slot("backupCodesSlot");
    m_notes = slot("notesSlot");
    m_history = slot("historySlot");
    m_gone = slot("goneSlot");
    // The stretch takes up spare height, which keeps a short list of sections at the top.
    sections->addStretch(1);
    scroll->setWidget(column);
    layout->addWidget(scroll, 1);

    connect(m_model, &AccountDetailViewModel::changed, this, &AccountDetailView::refresh);
    // The first fill: the slots above are still empty, and the signal reports only later changes.
    refresh();
}

AccountDetailView::~AccountDetailView() {
    // The model is a child of this view and is deleted later, by the base destructor, so it is
    // still alive here.
    m_model->dispose();
}

void AccountDetailView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The layout depends on the width only through kWideFrom, and only in a pane. Going from 519
    // to 520 changes the keys of the code, the credentials when both name and email are present,
    // and the backup codes; other keys stay equal.
    refresh();
}

// A key has to cover everything its builder reads that can change, or the slot would go on showing
// an old widget. An empty key stands for a section with nothing to show. Several builders use
// values without checking them and rely on this method to ask for them only when those values
// exist.
void AccountDetailView::refresh() {
    const AccountRef entry = m_model->account();
    const bool exists = bool(entry);
    // The pane header carries the name, image and website, so all of these are in its key. The
    // page's bar shows none of them and depends only on whether the entry exists and is a
    // favourite.
    if (m_embedded)
        m_top->present(
            exists
                ? keyOf({QStringLiteral("header"), entry->name(), entry->icon().value_or(QString()),
                         m_model->itemTemplate().key, m_model->websiteLabel().value_or(QString()),
                         QString::number(entry->isFavorite())})
                : QString(),
            [this]() { return paneHeader(); });
    else
        m_top->present(
            keyOf({QStringLiteral("bar"), QString::number(exists),
                   QString::number(exists && entry->isFavorite())}),
            [this, exists, entry]() { return topBar(exists, exists && entry->isFavorite()); });
    // Without an entry every slot but the last is emptied, and the method must return here because
    // everything below reads the entry. The page keeps its top bar, so there is still a way back.
    if (!exists) {
        for (KeyedSlot* s : m_slots)
            if (s != m_gone)
                s->clear();
        m_gone->present(QStringLiteral("gone"), []() {
            auto* gone =
                new EmptyState(Icons::delete_, QStringLiteral("This account no longer exists"));
            gone->setObjectName(QStringLiteral("goneState"));
            return gone;
        });
        return;
    }
    // An entry can be present again after it was missing, so the message is taken away first.
    m_gone->clear();
    const bool wide = width() >= kWideFrom;
    const ItemTemplate& itemTemplate = m_model->itemTemplate();
    const ModuleSet modules = m_model->modules();

    if (m_card)
        m_card->present(keyOf({entry->name(), m_model->websiteLabel().value_or(QString()),
                               entry->icon().value_or(QString()), m_model->itemTemplate().key}),
                        [this]() { return entryCard(); });
    // The code itself is not in the key, since it changes with time and is updated inside the
    // section. The name is there for the spoken copy label, and the width test because it picks
    // the shape of the bar.
    m_code->present(m_model->hasCode() ? keyOf({QStringLiteral("code"), entry->name(),
                                                QString::number(m_embedded && wide)})
                                       : QString(),
                    [this]() { return codeSection(); });
    // Two columns need both a username and an email; with only one of them the field takes the
    // full width even in a wide pane.
    const bool sideBySide = m_embedded && wide && m_model->username() && m_model->email();
    // The template's labels are part of the key because another template can rename the fields
    // while their values stay the same.
    m_credentials->present(
        m_model->hasCredentials()
            ? keyOf({m_model->username().value_or(QString()), m_model->email().value_or(QString()),
                     m_model->password().value_or(QString()),
                     itemTemplate.labelOf(ItemModule::username),
                     itemTemplate.labelOf(ItemModule::password), QString::number(sideBySide)})
            : QString(),
        [this, sideBySide]() { return credentials(sideBySide); });
    const std::optional<QString> expires = entry->meta() ? entry->meta()->expires : std::nullopt;
    const std::optional<ExpiryStatus> status =
        expiryStatus(expires, m_model->vault().clock().now().date());
    // The status text belongs in the key beside the date: the same stored date can read
    // differently on a later day, and the row then has to be built again at the next refresh.
    m_expiry->present(expires ? keyOf({*expires, status ? status->text : QString(),
                                       itemTemplate.labelOf(ItemModule::expires)})
                              : QString(),
                      [this]() { return expiry(); });
    // The note's text is fixed, so a constant key is enough: the note is either there or not.
    m_appOnly->present(entry->appOnly() ? QStringLiteral("appOnly") : QString(), [this]() {
        return note(Icons::lock, QStringLiteral("App only: AI agents can't read, fill or copy it"),
                    QStringLiteral("appOnlyNote"));
    });
    m_askFirst->present(entry->askFirst() ? QStringLiteral("ask") : QString(), [this]() {
        return note(QStringLiteral("front_hand"),
                    QStringLiteral("Ask first: AI agents need your yes in the app, each time"),
                    QStringLiteral("askFirstNote"));
    });
    // The line and the waiting state are read once and handed to the builder, so the note shows
    // exactly what its key was made from.
    const QString ruleLine = m_model->folderRuleLine();
    const bool waits = m_model->waitsForAdmission();
    m_folderRule->present(
        ruleLine.isEmpty() ? QString() : keyOf({ruleLine, QString::number(waits)}),
        [this, ruleLine, waits, entry]() {
            QWidget* admit = nullptr;
            if (waits) {
                const QString folder = entry->category().value_or(QString());
                const QString id = entry->id();
                auto* button = new TextAction(QStringLiteral("Admit"));
                button->setObjectName(QStringLiteral("admitButton"));
                button->setSpokenText(QStringLiteral("Admit %1").arg(entry->name()));
                button->setCompact(true);
                // The button holds the folder and id by value and looks up the app context when
                // pressed. Without a context or a folder-rule handler the press does nothing.
                button->setAction([button, folder, id]() {
                    AppContext* app = AppContext::of(button);
                    if (app && app->links().folderRule)
                        app->links().folderRule(button, folder, id);
                });
                admit = button;
            }
            return note(QStringLiteral("smart_toy"), ruleLine, QStringLiteral("folderRuleNote"),
                        admit);
        });
    // The module decides whether the section appears at all; the status is in the key as well as
    // the text, so a change of status alone also rebuilds it.
    m_guide->present(modules.contains(ItemModule::guide)
                         ? keyOf({QString::number(int(m_model->guideStatus())),
                                  m_model->guide().value_or(QString())})
                         : QString(),
                     [this]() { return guideSection(m_model); });
    const QList<SecurityQuestion> questions = m_model->questions();
    // The questions are joined into one JSON text for the key, so a change to a question, an
    // answer or their order counts as a change of the section.
    Json questionJson = Json::array();
    for (const SecurityQuestion& q : questions)
        questionJson.push_back(q.toJson());
    m_questions->present(questions.isEmpty() ? QString() : keyOf({encodeJson(questionJson)}),
                         [this]() { return questionsSection(m_model); });
    // Four tiles side by side need the wide pane; a narrow pane and the page, however wide, use
    // two. The number is in the key because the tiles are laid out when the section is built.
    const int columns = m_embedded && wide ? 4 : 2;
    m_codes->present(
        m_model->hasBackupCodes()
            ? keyOf({encodeJson(entry->recoveryCodes()->toJson()), QString::number(columns)})
            : QString(),
        [this, columns]() { return backupCodesSection(m_model, columns, this); });
    const std::optional<QString> notes = m_model->notes();
    const QString notesLabel = itemTemplate.labelOf(ItemModule::notes);
    m_notes->present(notes ? keyOf({*notes, notesLabel}) : QString(),
                     [this, notesLabel, notes]() { return notesSection(notesLabel, *notes); });
    // Keyed by the times, not the values: a shown value stays shown until the history changes.
    QStringList historyKey{QStringLiteral("history")};
    for (const MySQLService::ReplacedSecret& h : m_model->history())
        historyKey << h.field << QString::number(h.replacedAt.toMSecsSinceEpoch())
                   << QString::number(h.unreadable);
    m_history->present(m_model->history().isEmpty() ? QString() : keyOf(historyKey),
                       [this]() { return passwordHistorySection(m_model); });
}

QWidget* AccountDetailView::moreButton(bool compact) {
    auto* more = new AppIconButton(QStringLiteral("more_vert"), QStringLiteral("More options"),
                                   [this]() { showMoreMenu(); });
    more->setObjectName(QStringLiteral("moreButton"));
    more->setTip(QStringLiteral("More options"));
    if (compact)
        more->setBoxSize(36);
    // Remembered as the anchor for the menu. Each rebuilt header makes a new button, so this has
    // to be set again every time.
    m_moreButton = more;
    return more;
}

QWidget* AccountDetailView::topBar(bool exists, bool favourite) {
    auto* bar = new AppTopBar(QString(), AppTopBar::Variant::back);
    bar->setObjectName(QStringLiteral("detailTopBar"));
    bar->setBackLabel(QStringLiteral("Back"));
    // A missing entry leaves only the way back, because starring, editing and the menu all need an
    // entry.
    if (!exists)
        return bar;
    bar->addAction(new FavouriteButton(m_model, favourite));
    auto* edit = new TextAction(QStringLiteral("Edit"), [this]() { this->edit(); });
    edit->setObjectName(QStringLiteral("editButton"));
    edit->setLeadingIcon(Icons::edit);
    edit->setCompact(true);
    bar->addAction(edit);
    bar->addAction(moreButton(false));
    return bar;
}

// Called only for an entry that exists: refresh gives the header an empty key otherwise, and the
// name is read here without a check.
QWidget* AccountDetailView::paneHeader() {
    const AccountRef entry = m_model->account();
    auto* header = new QWidget();
    header->setObjectName(QStringLiteral("detailHeader"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(24, 16, 16, 12);
    row->setSpacing(12);
    row->addWidget(image(44), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    auto* name = new TextLabel(entry->name(), TextRole::title);
    name->setObjectName(QStringLiteral("entryName"));
    name->setHeading(true);
    // Beside the list the pane is narrow: the title goes on to a second line before it is cut.
    name->setElide(true, 2);
    texts->addWidget(name);
    if (const std::optional<QString> label = m_model->websiteLabel())
        texts->addWidget(websiteOf(m_model, *label, false), 0, Qt::AlignLeft);
    row->addLayout(texts, 1);
    auto* favourite = new FavouriteButton(m_model, entry->isFavorite());
    favourite->setBoxSize(36);
    row->addWidget(favourite);
    auto* edit = new SecondaryButton(QStringLiteral("Edit"), [this]() { this->edit(); });
    edit->setObjectName(QStringLiteral("editButton"));
    edit->setLeadingIcon(Icons::edit);
    edit->setCompact(true);
    row->addWidget(edit);
    row->addWidget(moreButton(true));
    return header;
}

QWidget* AccountDetailView::entryCard() {
    const AccountRef entry = m_model->account();
    auto* card = new QWidget();
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    row->addWidget(image(56), 0, Qt::AlignTop);
    auto* column = new QVBoxLayout();
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    row->addLayout(column, 1);
    auto* name = new TextLabel(entry->name(), TextRole::headline);
    name->setObjectName(QStringLiteral("entryName"));
    name->setWordWrap(true);
    // The name may wrap on to a second line and is cut off after that, so a very long one cannot
    // push the website and the sections far down.
    name->setMaximumHeight(name->textStyle().lineHeight() * 2);
    column->addWidget(name);
    if (const std::optional<QString> label = m_model->websiteLabel())
        column->addWidget(websiteOf(m_model, *label, true), 0, Qt::AlignLeft);
    else
        name->setHeading(true);
    return card;
}

namespace {

// Both arguments are taken by value so that they live in the coroutine's frame for as long as the
// panel is awaited.
QCoro::Task<> showTotpQr(QPointer<AccountDetailView> view, QString id) {
    co_await TotpQrPanel::show(view, std::move(id));
}

} // namespace

QWidget* AccountDetailView::codeSection() {
    const AccountRef entry = m_model->account();
    // The width test must stay the same as the one in the key that refresh makes for this section;
    // otherwise crossing the limit would leave a bar of the wrong shape.
    auto* bar = new CodeBar(QStringLiteral("Copy %1 code").arg(entry->name()),
                            m_embedded && width() >= kWideFrom);
    bar->setObjectName(QStringLiteral("codeBar"));
    const QPointer<AccountDetailViewModel> model(m_model);
    bar->setOnCopied([model]() { noteCopy(model); });
    // The first function supplies a tick and the second puts it on the bar. The entry is fetched
    // anew for each tick, so a changed key or period takes effect without rebuilding the section.
    // No model, no entry or no code gives no tick.
    auto* live = new LiveTotp(
        [model]() -> std::optional<TotpTick> {
            const AccountRef current = model ? model->account() : nullptr;
            if (!current)
                return std::nullopt;
            const std::optional<QString> code = model->vault().generateTOTPCode(*current);
            if (!code)
                return std::nullopt;
            // A period below 1 cannot be counted down, so 30 seconds, the usual TOTP period, takes
            // its place: a stored 0 gives 30, while a stored 60 stays 60.
            const int period = current->totpPeriod() < 1 ? 30 : current->totpPeriod();
            return TotpTick{*code, model->vault().getTOTPRemainingSeconds(period), period};
        },
        bar, [bar](const TotpTick& tick) { bar->setTick(tick.code, tick.remaining, tick.period); });
    // The setup moves to a phone as a QR code, behind the master password.
    auto* section = new QWidget();
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(live);
    const QPointer<AccountDetailView> self(this);
    const QString id = entry->id();
    auto* showQr = new TextAction(QStringLiteral("Show QR code"), [self, id]() {
        if (self)
            runDetached(self, showTotpQr(self, id), QStringLiteral("show the 2FA QR code"));
    });
    showQr->setObjectName(QStringLiteral("showQrButton"));
    showQr->setAccessibleName(QStringLiteral("Show QR code of the 2FA setup"));
    layout->addWidget(showQr, 0, Qt::AlignLeft);
    // The pane shows the section bare, while the page sets it in a card like the credentials.
    if (m_embedded)
        return section;
    auto* card = new SectionCard(section);
    card->setPadding(12);
    return card;
}

// Places the fields on a grid of two columns. Side by side, the username is at row 0 column 0, the
// email at row 0 column 1 and the password across row 1. Stacked, three fields take rows 0, 1 and
// 2 in full width, and an absent field leaves no gap.
QWidget* AccountDetailView::credentials(bool sideBySide) {
    const ItemTemplate& itemTemplate = m_model->itemTemplate();
    const QPointer<AccountDetailViewModel> model(m_model);
    const auto copied = [model]() { noteCopy(model); };
    auto* box = new QWidget();
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(0, 4, 0, 4);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(0);
    int row = 0;
    if (const std::optional<QString> username = m_model->username()) {
        auto* field =
            new FieldRow(itemTemplate.labelOf(ItemModule::username), *username, false, copied);
        field->setObjectName(QStringLiteral("usernameRow"));
        grid->addWidget(field, row, 0, 1, sideBySide ? 1 : 2);
        // Side by side the row stays where it is, because the email still has to go next to the
        // username.
        if (!sideBySide)
            ++row;
    }
    if (const std::optional<QString> email = m_model->email()) {
        auto* field = new FieldRow(QStringLiteral("Email"), *email, false, copied);
        field->setObjectName(QStringLiteral("emailRow"));
        grid->addWidget(field, row, sideBySide ? 1 : 0, 1, sideBySide ? 1 : 2);
        ++row;
    } else if (sideBySide) {
        // The row still moves on when there is no email to do it, so that the password cannot land
        // on the username.
        ++row;
    }
    if (const std::optional<QString> password = m_model->password()) {
        auto* field =
            new FieldRow(itemTemplate.labelOf(ItemModule::password), *password, true, copied);
        field->setObjectName(QStringLiteral("passwordRow"));
        grid->addWidget(field, row, 0, 1, 2);
    }
    // Equal stretch gives both columns the same width whatever the length of their texts.
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    auto* card = new SectionCard(box);
    card->setPadding(4);
    return card;
}

QWidget* AccountDetailView::expiry() {
    const AccountRef entry = m_model->account();
    // Read without a check: refresh asks for this row only when the metadata holds an expiry date.
    const QString stored = *entry->meta()->expires;
    // The status is worked out again here with the vault's clock. When the stored text yields no
    // status, it is shown as it stands in the normal tone.
    const std::optional<ExpiryStatus> status =
        expiryStatus(stored, m_model->vault().clock().now().date());
    const AppColors colors = AppColors::of(this);
    auto* box = new QWidget();
    box->setObjectName(QStringLiteral("expiryRow"));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(4, 0, 4, 0);
    row->setSpacing(12);
    auto* icon = new QLabel();
    icon->setPixmap(AppIcons::pixmap(QStringLiteral("event"), colors.textMuted, 20));
    row->addWidget(icon);
    auto* label = new TextLabel(m_model->itemTemplate().labelOf(ItemModule::expires),
                                TextRole::label, Tone::muted);
    label->setObjectName(QStringLiteral("expiryLabel"));
    label->setMaximumWidth(140);
    label->setElide(true);
    // As wide as its text up to the cap, narrower only when the row has no room.
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    row->addWidget(label);
    // A tone rather than a fixed colour, so the text follows a change of theme.
    auto* text = new TextLabel(status ? status->text : stored, TextRole::body,
                               status ? toneOf(status->tone) : Tone::normal);
    text->setObjectName(QStringLiteral("expiryText"));
    row->addWidget(text, 1);
    return box;
}

// The shared frame of the app-only, ask-first and folder-rule notes. The name is only the widget's
// object name and is not shown; the action is optional and sits to the right of the text.
QWidget* AccountDetailView::note(const QString& icon, const QString& text, const QString& name,
                                 QWidget* action) {
    auto* content = new QWidget();
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    auto* mark = new QLabel();
    mark->setPixmap(AppIcons::pixmap(icon, AppColors::of(this).onSurfaceVariant, 18));
    row->addWidget(mark, 0, Qt::AlignTop);
    auto* label = new TextLabel(text, TextRole::bodySmall, Tone::variant);
    label->setObjectName(QStringLiteral("noteText"));
    label->setWordWrap(true);
    row->addWidget(label, 1);
    if (action)
        row->addWidget(action, 0, Qt::AlignVCenter);
    auto* box = new InsetBox(content);
    box->setObjectName(name);
    // The box carries the whole text as its accessible name, so assistive tools can announce the
    // note as one piece.
    box->setAccessibleName(text);
    return box;
}

QWidget* AccountDetailView::notesSection(const QString& label, const QString& notes) {
    auto* text = new TextLabel(notes, TextRole::body);
    text->setObjectName(QStringLiteral("notesText"));
    // Notes are free text, so anything in them that looks like markup must appear as typed; a
    // label left to detect the format could render it.
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    auto* section = new DetailSection(label, QStringLiteral("notes"), text);
    section->setObjectName(QStringLiteral("notesSection"));
    return section;
}

QWidget* AccountDetailView::image(int size) {
    const AccountRef entry = m_model->account();
    const QPointer<AccountDetailViewModel> model(m_model);
    // A new icon goes to the model instead of being kept in the widget. The icon is part of the
    // key of both the header and the card, so the next refresh builds an image that shows it.
    auto* image = new AccountImage(size, [model](std::optional<QString> icon) -> QCoro::Task<> {
        if (model)
            co_await model->setIcon(std::move(icon));
    });
    image->setObjectName(QStringLiteral("accountImage"));
    image->setAccount(*entry, m_model->itemTemplate());
    return image;
}

// ---- actions ----------------------------------------------------------------------------

void AccountDetailView::edit() {
    // The editor is opened through a handler of the app context, with this view as its origin;
    // without a context or a handler nothing happens.
    AppContext* app = AppContext::of(this);
    if (app && app->links().editEntry)
        app->links().editEntry(this, m_model->id());
}

// A new menu is built at each opening, so its items match the entry as it is at that moment.
void AccountDetailView::showMoreMenu() {
    const AccountRef entry = m_model->account();
    if (!entry)
        return;
    const ModuleSet modules = m_model->modules();
    auto* menu = new AppMenu(this);
    menu->setObjectName(QStringLiteral("moreMenu"));
    // Nothing keeps the menu after it closes; without this attribute each opening would leave
    // another one behind as a child of the view.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Takes a member function, so each action is connected to this view and the connection ends
    // with it.
    const auto add = [&](const QString& text, const QString& name,
                         void (AccountDetailView::*run)()) {
        QAction* action = menu->addAction(text);
        action->setObjectName(name);
        connect(action, &QAction::triggered, this, run);
        return action;
    };
    add(QStringLiteral("Move to folder"), QStringLiteral("moveAction"),
        &AccountDetailView::moveToFolder);
    // The items for adding appear only when the template's modules include the part and the entry
    // has none yet.
    if (modules.contains(ItemModule::questions) && !entry->hasSecurityQuestions())
        add(QStringLiteral("Add security questions"), QStringLiteral("addQuestionsAction"),
            &AccountDetailView::addQuestions);
    if (modules.contains(ItemModule::backupCodes) && !entry->hasRecoveryCodes())
        add(QStringLiteral("Add backup codes"), QStringLiteral("addBackupCodesAction"),
            &AccountDetailView::addBackupCodes);
    menu->addSeparator();
    QAction* remove = add(QStringLiteral("Delete"), QStringLiteral("deleteAction"),
                          &AccountDetailView::confirmDelete);
    remove->setIcon(AppIcons::icon(Icons::delete_, AppColors::of(this).error, 18));
    AppMenu::setDanger(remove);
    // The button is replaced whenever the header is rebuilt, so the view itself stands in when
    // there is none.
    QWidget* anchor = m_moreButton ? m_moreButton.data() : this;
    // Lines up the right edges just below the button: with a button 36 wide and a menu 200 wide
    // the menu starts at 36 - 200 = -164, measured from the button's left edge.
    menu->popup(
        anchor->mapToGlobal(QPoint(anchor->width() - menu->sizeHint().width(), anchor->height())));
}

void AccountDetailView::moveToFolder() {
    // The dialog is a coroutine that waits for a choice, so it runs detached and the menu action
    // returns at once.
    runDetached(this, showMoveToFolderDialog(this, m_model->id()),
                QStringLiteral("move the account"));
}

void AccountDetailView::addQuestions() {
    showSecurityQuestionsEditor(this, m_model->id());
}

void AccountDetailView::addBackupCodes() {
    showBackupCodesEditor(this, m_model->id());
}

void AccountDetailView::confirmDelete() {
    const AccountRef entry = m_model->account();
    if (!entry)
        return;
    // Like the favourite's coroutine, this one captures nothing and gets copies. The name and id
    // are taken beforehand because the entry cannot be looked up again once it is deleted, yet the
    // trash message needs both.
    const auto run = [](QPointer<AccountDetailView> self, QPointer<QWidget> window, QString name,
                        QString id) -> QCoro::Task<> {
        const bool yes = co_await showConfirmDialog(
            self, QStringLiteral("Delete %1?").arg(name),
            QStringLiteral("It waits in the trash for 30 days."), QStringLiteral("Delete"));
        // A view that closed while the question was open counts as a refusal, and nothing is
        // deleted.
        if (!yes || !self)
            co_return;
        try {
            co_await self->m_model->deleteAccount();
        } catch (...) {
            // The view may have gone during the deletion, so the message goes to the view if it
            // still exists, else to the window, and is dropped when the window has closed too.
            const QString error = errorText(std::current_exception());
            if (window)
                showMessage(self ? self.data() : window.data(),
                            QStringLiteral("Could not delete: %1").arg(error));
            co_return;
        }
        // The message is tied to the window rather than to the view, since the view is about to be
        // emptied or closed below.
        if (window)
            showMovedToTrash(window, name, id);
        if (!self)
            co_return;
        // In a pane the selection is cleared and the surrounding screen stays open, while a page
        // has to close itself.
        if (self->m_embedded) {
            if (AppContext* app = AppContext::of(self); app && app->selection())
                app->selection()->clear();
        } else if (Navigator* navigator = Navigator::of(self)) {
            // The page closes only while its own route is on top; if another screen has been
            // opened over it in the meantime, that one is left alone.
            if (Route* route = navigator->routeOf(self); route && navigator->topRoute() == route)
                navigator->closeIfTop(route);
        }
    };
    runDetached(
        this,
        run(QPointer<AccountDetailView>(this), messageContext(this), entry->name(), entry->id()),
        QStringLiteral("delete the account"));
}

} // namespace quillbox
