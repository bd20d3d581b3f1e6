/*
 * Puts an agent's prompt over a window and keeps the rest of that window out of use until the
 * prompt is gone. AgentPromptOverlay follows the source: when the current request changes, it
 * disables the host's enabled children, draws them into a blurred backdrop and puts up a new
 * AgentPromptLayer. The layer builds its card once from the view model's texts, passes buttons and
 * keys on to the model and reacts to its changes. An answer does not remove the layer directly;
 * the layer goes when the source reports another current request or none.
 */
#include "ui/features/agent/views/agent_prompt_layer.h"

#include "ui/core/accessibility.h"
#include "ui/core/announce.h"
#include "ui/core/focus_chain.h"
#include "ui/core/theme/app_colors.h"
#include "ui/core/theme/app_motion.h"
#include "ui/core/theme/app_theme.h"
#include "ui/core/widgets/app_button.h"
#include "ui/core/widgets/fade_in.h"
#include "ui/core/widgets/painting.h"
#include "ui/core/widgets/text_label.h"
#include "ui/core/window_size.h"
#include "ui/features/auth/views/password_box.h"

#include <QAccessible>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace quillbox {

namespace {
// The blur of the window behind a prompt, in pixels.
constexpr qreal kBackdropBlur = 16;
} // namespace

// The request is copied into m_request and then moved into the model. This holds because m_request
// is declared before m_model, and members are initialized in the order of their declaration;
// swapping the two would leave m_request empty.
AgentPromptLayer::AgentPromptLayer(std::shared_ptr<AgentPromptRequest> request,
                                   AgentPromptViewModel::AccountNames accountNames, QWidget* parent,
                                   AgentPromptSource* source)
    : QWidget(parent), m_request(request), m_source(source),
      m_model(std::make_unique<AgentPromptViewModel>(std::move(request), std::move(accountNames))) {
    setObjectName(QStringLiteral("agentPromptLayer"));
    setFocusPolicy(Qt::NoFocus);
    // The layer is in no layout, so it takes the parent's size here and follows later resizes
    // through the event filter.
    if (parent) {
        parent->installEventFilter(this);
        setGeometry(parent->rect());
    }

    // Modal for screen readers too: the window behind is out of their reach, and the card is
    // a modal dialog.
    accessibility::setModal(this, true);
    m_card = new QWidget(this);
    m_card->setObjectName(QStringLiteral("agentPromptCard"));
    m_card->setAccessibleName(m_model->title());
    accessibility::setRole(m_card, QAccessible::Dialog);
    auto* layout = new QVBoxLayout(m_card);
    layout->setContentsMargins(24, 24, 24, 20);
    layout->setSpacing(12);
    auto* heading = new TextLabel(m_model->title(), TextRole::title, Tone::normal, m_card);
    heading->setHeading(true);
    heading->setWordWrap(true);
    layout->addWidget(heading);
    // Which program asks, as the kernel tells it: the one fact on the card no program can
    // make up.
    auto* program = new TextLabel(m_model->programLine(), TextRole::body, Tone::variant, m_card);
    program->setObjectName(QStringLiteral("programLine"));
    program->setWordWrap(true);
    layout->addWidget(program);
    // For a pairing, this text is there only when the program has changed since it was allowed.
    // The other kinds already have their request line in the title.
    if (m_model->isPairing() && !m_model->requestLine().isEmpty()) {
        auto* changed = new TextLabel(m_model->requestLine(), TextRole::body, Tone::error, m_card);
        changed->setWordWrap(true);
        layout->addWidget(changed);
    }
    const QString agent = m_model->agentName();
    if (!agent.isEmpty()) {
        auto* line = new TextLabel(QStringLiteral("Agent: %1").arg(agent), TextRole::body,
                                   Tone::variant, m_card);
        line->setWordWrap(true);
        layout->addWidget(line);
    }
    const QString account = m_model->accountName();
    // An unlock prompt names the entry in its title, so the separate line is left to approvals.
    if (m_model->isApprove() && !account.isEmpty()) {
        auto* line = new TextLabel(QStringLiteral("Entry: %1").arg(account), TextRole::body,
                                   Tone::variant, m_card);
        line->setWordWrap(true);
        layout->addWidget(line);
    }

    // m_password and m_wrong stay null for the other kinds of prompt, which is why the code
    // outside this block tests them before use.
    if (m_model->isUnlock()) {
        m_password = new PasswordBox(QStringLiteral("Master password"),
                                     QStringLiteral("agent unlock password"),
                                     QStringLiteral("lock"), true, m_card);
        layout->addWidget(m_password);
        m_wrong = new TextLabel(QStringLiteral("Wrong password"), TextRole::bodySmall, Tone::error,
                                m_card);
        m_wrong->hide();
        layout->addWidget(m_wrong);
        connect(m_password, &PasswordBox::textChanged, this, [this](const QString& text) {
            // modelChanged() empties the field after a wrong password, and that change must not
            // take the notice away. The first text typed afterwards does.
            if (m_wrong->isVisible() && !text.isEmpty())
                m_wrong->hide();
            m_model->passwordChanged(text);
        });
        connect(m_password, &PasswordBox::submitted, this, [this]() {
            m_model->submitPassword(m_password->text());
            // The focus returns to the field, so another try can be typed without a click.
            m_password->lineEdit()->setFocus();
        });
    }

    layout->addSpacing(8);
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    m_denyAll = new SecondaryButton(
        QStringLiteral("Deny all"),
        [this]() {
            // Goes to the source, not to this layer's model, since it concerns the waiting prompts
            // as a whole; the guarded pointer is null once the source has been destroyed.
            if (m_source)
                m_source->denyAll();
        },
        m_card);
    m_denyAll->setObjectName(QStringLiteral("denyAllButton"));
    m_denyAll->setCompact(true);
    buttons->addWidget(m_denyAll);
    buttons->addStretch(1);
    m_deny = new SecondaryButton(
        QStringLiteral("Deny"), [this]() { m_model->deny(); }, m_card);
    m_deny->setObjectName(QStringLiteral("denyButton"));
    m_deny->setCompact(true);
    buttons->addWidget(m_deny);
    if (m_model->isApprove() || m_model->isPairing()) {
        m_confirm = new PrimaryButton(
            m_model->isPairing() ? QStringLiteral("Allow") : QStringLiteral("Approve"),
            [this]() { m_model->approve(); }, m_card);
    } else {
        // This branch reads m_password, so it relies on a prompt that is neither an approval nor a
        // pairing being an unlock, for which the field was created above.
        m_confirm = new PrimaryButton(
            QStringLiteral("Unlock"),
            [this]() {
                m_model->submitPassword(m_password->text());
                m_password->lineEdit()->setFocus();
            },
            m_card);
    }
    m_confirm->setObjectName(QStringLiteral("confirmButton"));
    m_confirm->setCompact(true);
    buttons->addWidget(m_confirm);
    layout->addLayout(buttons);

    connect(m_model.get(), &AgentPromptViewModel::changed, this, &AgentPromptLayer::modelChanged);
    if (m_source)
        connect(m_source, &AgentPromptSource::changed, this, &AgentPromptLayer::sourceChanged);
    // Sets the first visibility of "Deny all" before the card is measured below, since a hidden
    // button takes no room in the layout.
    sourceChanged();
    m_card->installEventFilter(this);
    m_card->setGeometry(cardRect());

    // The password field for an unlock prompt, "Deny" for an approve prompt, once shown.
    QTimer::singleShot(0, this, [this]() {
        if (m_password)
            m_password->lineEdit()->setFocus(Qt::OtherFocusReason);
        else
            m_deny->setFocus(Qt::OtherFocusReason);
    });
}

// The typed password is cleared here, while m_model still exists: clearing the field can emit
// textChanged, whose handler calls into the model.
AgentPromptLayer::~AgentPromptLayer() {
    m_model->dispose();
    if (m_password)
        m_password->clear();
}

bool AgentPromptLayer::wrongPasswordShown() const {
    // isHidden() looks at the label's own state, so the answer also holds while the layer itself
    // is not on screen; isVisible() would be false then.
    return m_wrong && !m_wrong->isHidden();
}

void AgentPromptLayer::modelChanged() {
    const int wrong = m_model->wrongPasswordCount();
    // The model has one signal for all its changes, so the count tells a wrong password from the
    // rest. When it goes from 0 to 1 the field is emptied and the notice shown; a later change
    // that still reports 1 only updates the button.
    if (wrong != m_wrongSeen && m_password) {
        m_wrongSeen = wrong;
        m_password->clear();
        m_password->lineEdit()->setFocus();
        m_wrong->show();
        announce(this, QStringLiteral("Wrong password"));
    }
    m_confirm->setEnabled(!m_model->isChecking());
}

void AgentPromptLayer::sourceChanged() {
    m_denyAll->setVisible(m_source && m_source->waiting() > 1);
}

// Centres the card within a margin. A width of 1000 that is not compact gives min(480, 920) = 480
// at x = 260; a compact width of 360 gives min(384, 328) = 328 at x = 16. The height is at least
// the card's minimum hint, but the window's height less both margins has the last word, and qMax
// keeps tiny windows from giving negative sizes.
QRect AgentPromptLayer::cardRect() const {
    const bool compact = windowSizeForWidth(width()) == WindowSize::compact;
    const int margin = compact ? 16 : 40;
    const int w = qMax(0, qMin(compact ? 384 : 480, width() - 2 * margin));
    int h = m_card->hasHeightForWidth() ? m_card->heightForWidth(w) : m_card->sizeHint().height();
    h = qMin(qMax(h, m_card->minimumSizeHint().height()), qMax(0, height() - 2 * margin));
    return QRect((width() - w) / 2, (height() - h) / 2, w, h);
}

void AgentPromptLayer::setBackdrop(QImage backdrop) {
    m_backdrop = std::move(backdrop);
    update();
}

// Paints from back to front: backdrop, dimming, shadow, card. The card's box is drawn here and not
// by m_card, whose child widgets then paint on top. The backdrop is stretched to the layer, so
// after a resize the old picture still fills it until a new one is set.
void AgentPromptLayer::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppColors c = AppColors::of(this);
    if (!m_backdrop.isNull())
        painter.drawImage(QRectF(rect()), m_backdrop);
    painter.fillRect(rect(), c.scrim());
    const QRectF card = m_card->geometry();
    paintShadows(painter, card, AppTheme::radiusCard, c.floatingShadow());
    paintRoundedBox(painter, card, AppTheme::radiusCard, c.card(),
                    c.isDark() ? c.surfaceHighest : c.outlineVariant);
}

void AgentPromptLayer::resizeEvent(QResizeEvent*) {
    m_card->setGeometry(cardRect());
}

void AgentPromptLayer::keyPressEvent(QKeyEvent* event) {
    // Keys that the focused child leaves unhandled arrive here. Accepting the event keeps it from
    // going on to the parent window.
    if (event->key() == Qt::Key_Escape || event->matches(QKeySequence::Back)) {
        m_model->deny();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void AgentPromptLayer::mousePressEvent(QMouseEvent* event) {
    // The window behind is out of reach while the prompt shows.
    event->accept();
}

bool AgentPromptLayer::focusNextPrevChild(bool next) {
    return cycleFocusWithin(this, next);
}

bool AgentPromptLayer::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    // The card's height follows its content once fonts and texts are settled.
    if (watched == m_card && event->type() == QEvent::LayoutRequest) {
        m_card->setGeometry(cardRect());
        // The layer paints the card's box and shadow, so it must repaint when the card's geometry
        // changes.
        update();
    }
    return QWidget::eventFilter(watched, event);
}

// The source and the host must not be null. The closing sourceChanged() picks up a prompt that was
// already waiting before the signal was connected.
AgentPromptOverlay::AgentPromptOverlay(AgentPromptSource* source, QWidget* host,
                                       AgentPromptViewModel::AccountNames accountNames)
    : QObject(host), m_source(source), m_host(host), m_accountNames(std::move(accountNames)) {
    connect(source, &AgentPromptSource::changed, this, &AgentPromptOverlay::sourceChanged);
    host->installEventFilter(this);
    m_backdropTimer.setSingleShot(true);
    m_backdropTimer.setInterval(0);
    connect(&m_backdropTimer, &QTimer::timeout, this, [this]() {
        if (m_layer)
            m_layer->setBackdrop(backdrop());
    });
    sourceChanged();
}

// Gives the covered widgets back to the user if the overlay goes while a prompt is showing.
AgentPromptOverlay::~AgentPromptOverlay() {
    coverContent(false);
}

// Brings the layer in line with the source. A hidden request counts as none, and the same request
// again changes nothing, so a password half typed survives a signal that only concerns the number
// waiting.
void AgentPromptOverlay::sourceChanged() {
    std::shared_ptr<AgentPromptRequest> request = m_source ? m_source->current() : nullptr;
    if (request && request->hidden())
        request = nullptr;
    if (m_layer && m_layer->request() == request)
        return;
    const bool wasShowing = m_layer != nullptr;
    if (m_layer) {
        m_layer->hide();
        // The old layer is hidden at once but deleted from the event loop, so a call that began in
        // one of its own buttons can still return through it.
        m_layer->deleteLater();
        m_layer = nullptr;
    }
    if (!request) {
        coverContent(false);
        // After this frame, the focus goes back where it was when the first prompt came.
        QTimer::singleShot(0, this, [this]() {
            // Another prompt has come up before the timer fired: m_focusBefore is kept for when
            // that one ends.
            if (m_layer)
                return;
            if (m_focusBefore && takesTabFocus(m_focusBefore))
                m_focusBefore->setFocus(Qt::OtherFocusReason);
            m_focusBefore = nullptr;
        });
        return;
    }
    // A prompt that follows at once on another (a pairing answered, then the request it held)
    // keeps the focus of the first: it was not given back yet.
    if (!wasShowing && !m_focusBefore)
        m_focusBefore = QApplication::focusWidget();
    // Comes after the focus is noted, because disabling the focused widget takes its focus away,
    // and before backdrop(), which draws the widgets collected here.
    coverContent(true);
    m_layer = new AgentPromptLayer(request, m_accountNames, m_host, m_source);
    m_layer->setBackdrop(backdrop());
    m_layer->show();
    m_layer->raise();
    // A prompt that replaces another appears at once; fading it in would let the window show
    // through between the two.
    if (!wasShowing)
        fadeInWidget(m_layer, AppMotion::fadeMs);
}

// Works in device pixels: a host of 800 by 600 at a ratio of 2 gives an image of 1600 by 1200,
// while the painter still uses the host's coordinates. The layer is not among the covered widgets,
// so it never appears in its own backdrop.
QImage AgentPromptOverlay::backdrop() const {
    const qreal ratio = m_host->devicePixelRatioF();
    QImage shot(m_host->size() * ratio, QImage::Format_ARGB32_Premultiplied);
    shot.setDevicePixelRatio(ratio);
    shot.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the image is read for the blur.
        QPainter painter(&shot);
        for (const QPointer<QWidget>& w : m_covered)
            if (w && w->isVisible())
                w->render(&painter, w->pos());
    }
    return blurredImage(shot, kBackdropBlur);
}

bool AgentPromptOverlay::eventFilter(QObject* watched, QEvent* event) {
    // A new window size: the backdrop is taken again once the content has been laid out (once
    // for a run of resizes).
    if (watched == m_host && event->type() == QEvent::Resize && m_layer)
        m_backdropTimer.start();
    return QObject::eventFilter(watched, event);
}

// Disables the host's child widgets and remembers which ones, or enables exactly those again. A
// second call to cover while the list is filled changes nothing, which lets one prompt follow
// another.
void AgentPromptOverlay::coverContent(bool covered) {
    if (!covered) {
        for (const QPointer<QWidget>& w : std::as_const(m_covered))
            if (w)
                w->setEnabled(true);
        m_covered.clear();
        return;
    }
    if (!m_covered.isEmpty())
        return;
    for (QObject* child : m_host->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        // A widget that was already disabled is not recorded, so uncovering does not enable it by
        // mistake. Separate windows and prompt layers are left alone.
        if (!w || qobject_cast<AgentPromptLayer*>(w) || !w->isEnabled() || w->isWindow())
            continue;
        w->setEnabled(false);
        m_covered.append(w);
    }
}

} // namespace quillbox
