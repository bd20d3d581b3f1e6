/*
 * Provides a field for secrets, a wrapper that shakes a widget, and a loading page. PasswordBox
 * puts a line edit in an InputFrame and passes on its text and Enter signals. ErrorShake positions
 * its child by hand and derives both the sideways offset and the glow from one linear 0..1
 * animation. It hands the glow to a callback, so it can wrap a widget of another type.
 */
#include "ui/features/auth/views/password_box.h"

#include "ui/core/announce.h"
#include "ui/core/theme/app_motion.h"
#include "ui/core/theme/app_theme.h"
#include "ui/core/widgets/app_icon_button.h"
#include "ui/core/widgets/brand_mark.h"
#include "ui/core/widgets/gradient_background.h"
#include "ui/core/widgets/input_frame.h"
#include "ui/core/widgets/spinner.h"

#include <QEasingCurve>
#include <QEvent>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace quillbox {

PasswordBox::PasswordBox(const QString& hint, const QString& spokenLabel,
                         const QString& leadingIcon, bool showHideButton, QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_edit = new QLineEdit(this);
    m_edit->setFrame(false);
    // Must match the initial m_obscured, which is true: setObscured() returns early on an equal
    // value and would not correct a difference.
    m_edit->setEchoMode(QLineEdit::Password);
    m_edit->setPlaceholderText(hint);
    m_edit->setAccessibleName(spokenLabel);
    m_edit->setFont(AppTheme::font(TextRole::bodyLarge));
    // No suggestions or learning for secrets.
    m_edit->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText |
                                Qt::ImhNoAutoUppercase);
    m_frame = new InputFrame(m_edit, this);
    if (!leadingIcon.isEmpty())
        m_frame->setPrefixIcon(leadingIcon);
    // Without the button m_toggle stays null, which addTrailing() and setObscured() check for. Its
    // label names what a press will do, not the current state.
    if (showHideButton) {
        m_toggle = new AppIconButton(QStringLiteral("visibility"), QStringLiteral("Show password"),
                                     [this]() { setObscured(!m_obscured); });
        m_toggle->setObjectName(QStringLiteral("showPasswordButton"));
        m_toggle->setTip(QStringLiteral("Show password"));
        m_frame->addTrailing(m_toggle);
    }
    layout->addWidget(m_frame);
    // Relays programmatic changes as well: setText() and clear() emit textChanged when they alter
    // the text.
    connect(m_edit, &QLineEdit::textChanged, this, &PasswordBox::textChanged);
    connect(m_edit, &QLineEdit::returnPressed, this, &PasswordBox::submitted);
    setFocusProxy(m_edit);
}

QString PasswordBox::text() const {
    return m_edit->text();
}

void PasswordBox::setText(const QString& text) {
    m_edit->setText(text);
}

void PasswordBox::clear() {
    m_edit->clear();
}

// The toggle is taken out and added again behind the new control: [toggle] becomes [toggle,
// unlock] and then [unlock, toggle].
void PasswordBox::addTrailing(QWidget* control) {
    m_frame->addTrailing(control);
    if (m_toggle) { // the show/hide button stays last
        m_frame->removeTrailing(m_toggle);
        m_frame->addTrailing(m_toggle);
        QWidget::setTabOrder(control, m_toggle); // and Tab reaches it last too
    }
}

// Emits obscuredChanged only when the state really flips, after the echo mode and the button are
// up to date.
void PasswordBox::setObscured(bool obscured) {
    if (m_obscured == obscured)
        return;
    m_obscured = obscured;
    m_edit->setEchoMode(obscured ? QLineEdit::Password : QLineEdit::Normal);
    if (m_toggle) {
        const QString label =
            obscured ? QStringLiteral("Show password") : QStringLiteral("Hide password");
        m_toggle->setIcon(obscured ? QStringLiteral("visibility")
                                   : QStringLiteral("visibility_off"));
        m_toggle->setSpokenLabel(label);
        m_toggle->setTip(label);
    }
    emit obscuredChanged(obscured);
}

void PasswordBox::setError(bool error) {
    m_frame->setError(error);
}

void PasswordBox::setGlow(qreal glow) {
    m_frame->setGlow(glow);
}

qreal PasswordBox::glow() const {
    return m_frame->glow();
}

ErrorShake::ErrorShake(QWidget* child, std::function<void(qreal)> glow, QWidget* parent)
    : QWidget(parent), m_child(child), m_glow(std::move(glow)),
      m_animation(new QVariantAnimation(this)) {
    child->setParent(this);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    m_animation->setEasingCurve(QEasingCurve::Linear);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        const qreal t = v.toDouble();
        m_offset = offsetAt(t);
        if (m_glow)
            m_glow(glowAt(t));
        place();
    });
    // Puts the child and the glow back at rest when a run reaches its end. A run cut short by
    // stop() does not get here, but the restart begins at t = 0, where the offset is 0.
    connect(m_animation, &QVariantAnimation::finished, this, [this]() {
        m_offset = 0;
        if (m_glow)
            m_glow(0);
        place();
    });
    setSizePolicy(child->sizePolicy());
}

// With t = 0.05 the position is 0.5, halfway through step 0, which gives -0.5 * 8 = -4 pixels.
// With t = 0.1 the position is 1 and the child is at -8. The result stays within
// -distance..distance, the room that place() reserves.
qreal ErrorShake::offsetAt(qreal t) {
    // The first half: five equal eased steps through 0, -1, 1, -1, 1, 0.
    static const qreal stops[] = {0, -1, 1, -1, 1, 0};
    if (t <= 0 || t >= 0.5)
        return 0;
    const qreal position = t / 0.5 * 5;
    // The limit of 4 keeps step + 1 inside the six stops even if rounding brings the position up
    // to 5.
    const int step = qMin(4, int(position));
    const qreal local = QEasingCurve(QEasingCurve::InOutSine).valueForProgress(position - step);
    return (stops[step] + (stops[step + 1] - stops[step]) * local) * distance;
}

qreal ErrorShake::glowAt(qreal t) {
    if (t <= 0 || t >= 1)
        return 0;
    if (t <= 0.75)
        return 1;
    return (1 - t) / 0.25;
}

// Callers pass a number that differs for each event, such as a failure count; an equal number does
// nothing. It is stored before the duration check, so a trigger skipped for reduced motion is not
// played later.
void ErrorShake::setTrigger(int trigger) {
    if (trigger == m_trigger)
        return;
    m_trigger = trigger;
    const int duration = AppMotion::of(this, durationMs);
    if (duration <= 0)
        return;
    m_animation->stop();
    m_animation->setDuration(duration);
    m_animation->start();
}

// Leaves 8 pixels free on each side for the movement: a child that wants 300 asks for 316 here.
QSize ErrorShake::sizeHint() const {
    return m_child->sizeHint() + QSize(2 * distance, 0);
}

QSize ErrorShake::minimumSizeHint() const {
    return m_child->minimumSizeHint() + QSize(2 * distance, 0);
}

void ErrorShake::resizeEvent(QResizeEvent*) {
    place();
}

// There is no layout on this widget, so a change in the child's size hint has to be passed upwards
// and applied by hand.
bool ErrorShake::event(QEvent* event) {
    if (event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        place();
    }
    return QWidget::event(event);
}

// At a width of 316 the child is 300 wide and its left edge moves between 0 and 16, so it is never
// cut off sideways. The minimum height makes the parent layout grant the child's full height;
// setting an unchanged value has no effect, so calling this on each animation step is cheap.
void ErrorShake::place() {
    const int h = qMax(m_child->sizeHint().height(), m_child->minimumSizeHint().height());
    m_child->setGeometry(
        QRect(distance + qRound(m_offset), 0, width() - 2 * distance, qMin(h, height())));
    setMinimumHeight(h);
}

LoadingView::LoadingView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("loadingView"));
    setAccessibleName(QStringLiteral("Loading"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* content = new QWidget();
    auto* layout = new QVBoxLayout(content);
    layout->addStretch(1);
    layout->addWidget(new BrandMark(64), 0, Qt::AlignHCenter);
    layout->addSpacing(24);
    layout->addWidget(new Spinner(24), 0, Qt::AlignHCenter);
    layout->addStretch(1);
    outer->addWidget(new GradientBackground(content, GradientBackground::Variant::page));
}

// Announces the page on its first show only.
void LoadingView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!m_announced) {
        m_announced = true;
        announce(this, QStringLiteral("Loading"));
    }
}

} // namespace quillbox
