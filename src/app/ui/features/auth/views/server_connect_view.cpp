/*
 * Builds the form for the database server's settings and keeps it in step with a
 * ServerConnectViewModel, which holds the values and the status. Typing goes from the fields into
 * the model, and the model's changed signal comes back through refresh(), which redraws the status
 * line and sets what the buttons may do. The model's editing() picks between a first connection,
 * with a brand mark and Continue, and a change of existing settings, with a back bar and Save.
 * Tests and saves are coroutines, so what follows them is tied to this widget or checks a guarded
 * pointer first.
 */
#include "ui/features/auth/views/server_connect_view.h"

#include "models/errors.h"
#include "providers/auth_provider.h"
#include "ui/app/app_context.h"
#include "ui/core/announce.h"
#include "ui/core/detached.h"
#include "ui/core/navigation/message_host.h"
#include "ui/core/navigation/navigator.h"
#include "ui/core/theme/app_colors.h"
#include "ui/core/theme/app_icons.h"
#include "ui/core/widgets/app_button.h"
#include "ui/core/widgets/app_switch.h"
#include "ui/core/widgets/app_top_bar.h"
#include "ui/core/widgets/brand_mark.h"
#include "ui/core/widgets/confirm_dialog.h"
#include "ui/core/widgets/containers.h"
#include "ui/core/widgets/labeled_field.h"
#include "ui/core/widgets/text_label.h"
#include "ui/features/auth/views/auth_frame.h"
#include "ui/features/auth/views/password_box.h"

#include <QAccessible>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace quillbox {

// The status line's icon: a check when connected, an error mark when failed.
class StatusIcon : public QWidget {
public:
    // The box has the same 18 pixels that paintEvent() passes as the icon size; change the two
    // together.
    explicit StatusIcon(QWidget* parent) : QWidget(parent) { setFixedSize(18, 18); }
    // An empty icon name hides the widget, and a hidden widget takes no room in the row, so the
    // status text moves to the left edge.
    void set(const QString& icon, Tone tone) {
        m_icon = icon;
        m_tone = tone;
        setVisible(!icon.isEmpty());
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // The tone becomes a colour at paint time and is not stored as one, so a plain repaint
        // picks up changed theme colours.
        AppIcons::paint(painter, rect(), m_icon, AppTheme::toneColor(AppColors::of(this), m_tone),
                        18);
    }

private:
    QString m_icon;
    Tone m_tone = Tone::normal;
};

// The arguments are moved into the model, so the body has to ask the model for editing() and must
// not look at initial again.
ServerConnectView::ServerConnectView(ServerConnectViewModel::SaveFn save,
                                     std::optional<ServerConfig> initial,
                                     ServerConnectViewModel::TestFn test, QWidget* parent)
    : QWidget(parent), m_model(new ServerConnectViewModel(std::move(save), std::move(initial),
                                                          std::move(test), this)) {
    setObjectName(QStringLiteral("serverConnectView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    AppTopBar* bar = nullptr;
    // Without editing the bar stays null and AuthFrame is built with no top bar.
    if (m_model->editing()) {
        bar = new AppTopBar(QString(), AppTopBar::Variant::back);
        bar->setBackLabel(QStringLiteral("Back"));
    }
    layout->addWidget(new AuthFrame(buildForm(), 440, false, bar));
    // Connected after buildForm(), because refresh() uses the form's widgets without null checks.
    // The direct call then sets the first state, as no change has been signalled yet.
    connect(m_model, &ServerConnectViewModel::changed, this, &ServerConnectView::refresh);
    refresh();
}

ServerConnectView::~ServerConnectView() {
    // The model is a child, so it is deleted by the base class after this body. A textChanged
    // caused by clear() therefore still finds it alive, though already disposed.
    m_model->dispose();
    if (m_password)
        m_password->clear();
}

ServerConnectView* ServerConnectView::forSession(AuthProvider& auth, QWidget* parent) {
    // The save function is kept by the view and may be called after the provider is gone, so it
    // holds a guarded pointer and not the reference.
    QPointer<AuthProvider> session(&auth);
    return new ServerConnectView(
        [session](ServerConfig config) -> QCoro::Task<> {
            // The lambda has no co_await or co_return, so it is an ordinary function that hands on
            // the task of useServer(). The error is thrown by the call itself, and the captures
            // need not outlive that call.
            if (!session)
                throw StateError(kNotConnected);
            return session->useServer(std::move(config));
        },
        std::nullopt, ServerConnectViewModel::defaultTest(auth.timings()), parent);
}

Route* ServerConnectView::show(QWidget* context, ServerConnectViewModel::TestFn test) {
    // Navigator, context and session are checked before the view is created, so the early return
    // leaves no widget behind.
    Navigator* navigator = Navigator::of(context);
    AppContext* app = AppContext::of(context);
    if (!navigator || !app || !app->auth())
        return nullptr;
    QPointer<AuthProvider> session(app->auth());
    auto* view = new ServerConnectView(
        [session](ServerConfig config) -> QCoro::Task<> {
            // The same guard as in forSession(): the session can end while the dialog is open, and
            // saving then fails with an error instead of using a dead pointer.
            if (!session)
                throw StateError(kNotConnected);
            return session->useServer(std::move(config));
        },
        session->settings().current(),
        test ? std::move(test) : ServerConnectViewModel::defaultTest(session->timings()));
    Navigator::DialogOptions options;
    options.fullScreen = true;
    options.name = QStringLiteral("server");
    return navigator->showDialog(view, options);
}

// Creates the widgets from top to bottom and returns them under one parentless form, which the
// caller puts in a frame. Starting values come from the model, so it must exist first. Widgets
// made without a parent get one when they are added to the column.
QWidget* ServerConnectView::buildForm() {
    auto* form = new QWidget();
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    const bool editing = m_model->editing();
    if (!editing) {
        column->addWidget(new BrandMark(56, QStringLiteral("Quillbox")), 0, Qt::AlignLeft);
        column->addSpacing(4);
    }
    auto* heading =
        new TextLabel(editing ? QStringLiteral("Server") : QStringLiteral("Connect to your server"),
                      TextRole::headline);
    heading->setHeading(true);
    heading->setWordWrap(true);
    column->addWidget(heading);
    auto* paste = new TextAction(QStringLiteral("Paste link"), [this]() { pasteLink(); });
    paste->setObjectName(QStringLiteral("pasteLinkButton"));
    paste->setLeadingIcon(Icons::paste);
    paste->setCompact(true);
    column->addWidget(paste, 0, Qt::AlignLeft);

    // Gives the text fields one way of wiring: the starting text and the change callback go in
    // together through the options.
    auto field = [](const QString& label, const QString& hint, const QString& text,
                    std::function<void(QString)> changed) {
        LabeledField::Options options;
        options.hint = hint;
        options.text = text;
        options.onChanged = std::move(changed);
        return new LabeledField(label, options);
    };
    m_hosts = field(QStringLiteral("Hosts"), QStringLiteral("192.168.1.20, db.example.com"),
                    m_model->hosts(), [this](const QString& t) { m_model->hostsChanged(t); });
    m_hosts->setObjectName(QStringLiteral("hostsField"));
    // Input hints shape an on-screen keyboard but do not filter typed or pasted text, so the model
    // can still receive other characters. The same holds for the port's digits hint.
    m_hosts->lineEdit()->setInputMethodHints(Qt::ImhUrlCharactersOnly | Qt::ImhNoAutoUppercase);
    column->addWidget(m_hosts);

    auto* pair = new QHBoxLayout();
    pair->setSpacing(12);
    m_port = field(QStringLiteral("Port"), QStringLiteral("3306"), m_model->port(),
                   [this](const QString& t) { m_model->portChanged(t); });
    m_port->setObjectName(QStringLiteral("portField"));
    m_port->lineEdit()->setInputMethodHints(Qt::ImhDigitsOnly);
    // The port keeps a fixed width, and the database field, added with stretch 1, takes the rest
    // of the row.
    m_port->setFixedWidth(112);
    m_database = field(QStringLiteral("Database"), QStringLiteral("quillbox"), m_model->database(),
                       [this](const QString& t) { m_model->databaseChanged(t); });
    m_database->setObjectName(QStringLiteral("databaseField"));
    pair->addWidget(m_port, 0, Qt::AlignTop);
    pair->addWidget(m_database, 1, Qt::AlignTop);
    column->addLayout(pair);

    m_user = field(QStringLiteral("User"), QStringLiteral("vault_user"), m_model->user(),
                   [this](const QString& t) { m_model->userChanged(t); });
    m_user->setObjectName(QStringLiteral("userField"));
    column->addWidget(m_user);

    auto* passwordLabel = new TextLabel(QStringLiteral("Password"), TextRole::label, Tone::variant);
    column->addWidget(passwordLabel);
    m_password = new PasswordBox(QStringLiteral("Database password"), QStringLiteral("Password"));
    m_password->setObjectName(QStringLiteral("databasePasswordBox"));
    // Filled before textChanged is connected, so loading the stored password does not come back to
    // the model as an edit.
    m_password->setText(m_model->password());
    connect(m_password, &PasswordBox::textChanged, this,
            [this](const QString& t) { m_model->passwordChanged(t); });
    // Takes back part of the column's spacing of 12, leaving 12 - 6 = 6 pixels, so the label sits
    // close to the box it belongs to.
    column->addSpacing(-6);
    column->addWidget(m_password);

    m_tls = new AppSwitch(QStringLiteral("TLS"));
    m_tls->setObjectName(QStringLiteral("tlsSwitch"));
    // Set before the change callback is installed, for the same reason as the password above.
    m_tls->setOn(m_model->tls());
    m_tls->setOnChanged([this](bool on) { m_model->tlsChanged(on); });
    SettingsRow::Options tlsOptions;
    tlsOptions.trailing = m_tls;
    tlsOptions.icon = Icons::lock;
    // A tap on the row works the switch and does not write to the model itself, so there is one
    // path for both ways of toggling.
    tlsOptions.action = [this]() { m_tls->activate(); };
    auto* tlsRow = new SettingsRow(QStringLiteral("TLS"), tlsOptions);
    tlsRow->setObjectName(QStringLiteral("tlsRow"));
    column->addWidget(new InsetBox(tlsRow));
    // Has to follow the InsetBox line: before it the row has no parent whose layout could be
    // reached. Without margins the row fills the box to its edges.
    tlsRow->parentWidget()->layout()->setContentsMargins(0, 0, 0, 0);

    // The status line, read as a live region.
    m_status = new QWidget();
    m_status->setObjectName(QStringLiteral("statusLine"));
    auto* statusRow = new QHBoxLayout(m_status);
    statusRow->setContentsMargins(4, 0, 4, 0);
    statusRow->setSpacing(8);
    m_statusIcon = new StatusIcon(m_status);
    m_statusText = new TextLabel(QString(), TextRole::body);
    m_statusText->setObjectName(QStringLiteral("statusText"));
    m_statusText->setWordWrap(true);
    statusRow->addWidget(m_statusIcon, 0, Qt::AlignTop);
    statusRow->addWidget(m_statusText, 1);
    // Keeps 24 pixels even while the text is empty, so the buttons below move less when a status
    // appears.
    m_status->setMinimumHeight(24);
    column->addWidget(m_status);

    // Offered only after a test met a certificate other than the pinned one.
    m_trust = new SecondaryButton(QStringLiteral("Trust new certificate"), [this]() {
        // With this as context, the callback is dropped if the view is deleted before the task
        // ends.
        QCoro::connect(m_model->trustNewCertificate(), this, [this](bool connected) {
            announce(this, connected
                               ? QStringLiteral("Connected")
                               : m_model->message().value_or(QStringLiteral("Could not connect")));
        });
    });
    m_trust->setObjectName(QStringLiteral("trustCertificateButton"));
    m_trust->setExpand(true);
    // Hidden until refresh() finds that the model can trust a new certificate.
    m_trust->hide();
    column->addWidget(m_trust);

    m_test = new SecondaryButton(QStringLiteral("Test connection"), [this]() { runTest(); });
    m_test->setObjectName(QStringLiteral("testConnectionButton"));
    m_test->setExpand(true);
    column->addWidget(m_test);
    // Created without an action: refresh() gives it one while the model can save and takes it away
    // otherwise.
    m_main = new PrimaryButton(editing ? QStringLiteral("Save") : QStringLiteral("Continue"));
    m_main->setObjectName(QStringLiteral("mainButton"));
    if (!editing)
        m_main->setTrailingIcon(Icons::arrowForward);
    m_main->setExpand(true);
    column->addWidget(m_main);

    // Enter moves to the next field; in the password (the last) it runs the test.
    connect(m_hosts->lineEdit(), &QLineEdit::returnPressed, this,
            [this]() { m_port->lineEdit()->setFocus(Qt::TabFocusReason); });
    connect(m_port->lineEdit(), &QLineEdit::returnPressed, this,
            [this]() { m_database->lineEdit()->setFocus(Qt::TabFocusReason); });
    connect(m_database->lineEdit(), &QLineEdit::returnPressed, this,
            [this]() { m_user->lineEdit()->setFocus(Qt::TabFocusReason); });
    connect(m_user->lineEdit(), &QLineEdit::returnPressed, this,
            [this]() { m_password->lineEdit()->setFocus(Qt::TabFocusReason); });
    connect(m_password, &PasswordBox::submitted, this, [this]() { runTest(); });
    return form;
}

void ServerConnectView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The flag makes this happen once, so showing the view again leaves the focus where it is. In
    // editing mode no field is focused here.
    if (!m_focused && !m_model->editing()) {
        m_focused = true;
        // Runs from the event loop, after the show event has been handled. The line edit is the
        // timer's context, so the call is dropped if the edit is deleted first.
        QTimer::singleShot(0, m_hosts->lineEdit(), [edit = m_hosts->lineEdit()]() {
            edit->setFocus(Qt::OtherFocusReason);
        });
    }
}

// Sets the status line and buttons from the model whatever has changed, so it can be called at any
// time after the form is built. The text starts empty and stays so in the last branch.
void ServerConnectView::refresh() {
    const ConnectStatus status = m_model->status();
    QString text;
    if (status == ConnectStatus::connected) {
        m_statusIcon->set(Icons::checkCircle, Tone::success);
        text = QStringLiteral("Connected");
        m_statusText->setTone(Tone::success);
    } else if (status == ConnectStatus::failed && m_model->message()) {
        m_statusIcon->set(Icons::error, Tone::error);
        text = *m_model->message();
        m_statusText->setTone(Tone::error);
    } else if (status == ConnectStatus::testing) {
        m_statusIcon->set(QString(), Tone::normal);
        text = QStringLiteral("Testing…");
        m_statusText->setTone(Tone::variant);
    } else {
        m_statusIcon->set(QString(), Tone::normal);
    }
    // This runs on every model change, including typing. Comparing first means a screen reader is
    // told about a new status once and not again at each keystroke.
    if (m_statusText->text() != text) {
        m_statusText->setText(text);
        m_status->setAccessibleName(text);
        QAccessibleEvent live(m_status, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&live);
    }
    m_trust->setVisible(m_model->canTrustNewCertificate());
    m_test->setLoading(status == ConnectStatus::testing);
    // While a save runs the action is empty, so the button cannot start a test.
    m_test->setAction(m_model->saving() ? Pressable::Action{} : [this]() { runTest(); });
    m_main->setLoading(m_model->saving());
    m_main->setAction(m_model->canSave() ? [this]() { runSave(); } : Pressable::Action{});
}

void ServerConnectView::runTest() {
    // The outcome is read from the model when the task ends. A run that ends neither connected nor
    // failed, and leaves no message, is announced with nothing.
    QCoro::connect(m_model->testConnection(), this, [this](bool connected) {
        if (connected)
            announce(this, QStringLiteral("Connected"));
        else if (m_model->message())
            announce(this, *m_model->message());
        else if (m_model->status() == ConnectStatus::failed)
            announce(this, QStringLiteral("Could not connect"));
    });
}

void ServerConnectView::runSave() {
    // A button's action cannot await, so the coroutine is started here and left to run by itself.
    runDetached(this, confirmAndSave(), QStringLiteral("save the server settings"));
}

QCoro::Task<> ServerConnectView::confirmAndSave() {
    // The coroutine can outlive the widget, so after each co_await this pointer is tested before a
    // member is used.
    const QPointer<ServerConnectView> self(this);
    // Saving starts the session over on the new settings, which locks an open vault: the owner
    // is told before anything changes and may keep the vault open.
    const AppContext* app = AppContext::of(this);
    // The question is asked for an unlocked vault in editing mode; in other cases the save starts
    // at once.
    if (m_model->editing() && app && app->auth() && app->auth()->state() == AuthState::unlocked) {
        const bool yes = co_await showConfirmDialog(
            this, QStringLiteral("Save and lock the vault?"),
            QStringLiteral("Quillbox connects with the new settings and locks the vault; "
                           "unlock it again with your master password."),
            QStringLiteral("Save and lock"));
        if (!yes || !self)
            co_return;
    }
    const bool saved = co_await m_model->save();
    // The order matters: m_model is a member of this view, so self must be tested before it is
    // read. Outside editing mode the view does not close itself after saving.
    if (saved && self && m_model->editing())
        if (Navigator* navigator = Navigator::of(self))
            navigator->maybePopFrom(self);
}

void ServerConnectView::pasteLink() {
    const QString text = QGuiApplication::clipboard()->text();
    // Trimming is for this test alone; the import gets the clipboard text as it is.
    if (text.trimmed().isEmpty()) {
        showMessage(this, QStringLiteral("Nothing to paste"));
        return;
    }
    try {
        // Comes before the fields are touched, so a link that is refused leaves what they show
        // unchanged.
        m_model->importLink(text);
    } catch (const FormatError& e) {
        showMessage(this, e.message());
        return;
    }
    // The fields take the link's values (their change notices agree with the model).
    m_hosts->setText(m_model->hosts());
    m_port->setText(m_model->port());
    m_database->setText(m_model->database());
    m_user->setText(m_model->user());
    m_password->setText(m_model->password());
    // Hides the password that came with the link, even if the user had made the field readable
    // before.
    m_password->setObscured(true);
    m_tls->setOn(m_model->tls());
    showMessage(this, QStringLiteral("Link imported"));
}

} // namespace quillbox
