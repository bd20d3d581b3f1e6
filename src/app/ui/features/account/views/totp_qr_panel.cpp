/*
 * Shows the 2FA key of an entry as a QR code for a limited time, once the master-password gate has
 * been passed. The panel emits `finished` from its Done button and from its timer, and `show`
 * connects that signal to the closing of the route. Losing the vault closes the same route
 * directly. The entry is looked up both before and after the gate, because it can change while the
 * user types.
 */
#include "ui/features/account/views/totp_qr_panel.h"

#include "models/errors.h"
#include "providers/vault_provider.h"
#include "services/otp_qr.h"
#include "ui/app/app_context.h"
#include "ui/core/navigation/navigator.h"
#include "ui/core/widgets/app_button.h"
#include "ui/core/widgets/text_label.h"
#include "ui/features/open_limit/views/master_password_gate.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace quillbox {

namespace {

// At least this many pixels across, so a phone reads it from an arm's length.
constexpr int kMinCodePixels = 280;

} // namespace

TotpQrPanel::TotpQrPanel(const Account& entry, int shownMs, QWidget* parent)
    : QWidget(parent), m_code(new QLabel(this)), m_hide(new QTimer(this)) {
    setObjectName(QStringLiteral("totpQrPanel"));
    setAccessibleName(QStringLiteral("2FA QR code of %1").arg(entry.name()));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 20);
    layout->setSpacing(12);
    auto* heading =
        new TextLabel(QStringLiteral("Scan with your phone"), TextRole::title, Tone::normal, this);
    heading->setHeading(true);
    layout->addWidget(heading);
    // The seconds come from a whole-number division, so 30000 ms reads as 30 and 59900 ms as 59.
    auto* what = new TextLabel(
        QStringLiteral("%1: open the authenticator app on your phone and scan this code. It "
                       "holds the 2FA key; it is hidden again in %2 seconds.")
            .arg(entry.name())
            .arg(shownMs / 1000),
        TextRole::body, Tone::variant, this);
    what->setWordWrap(true);
    layout->addWidget(what);

    // Dark modules on white whatever the theme: phone apps read codes drawn that way.
    const QrMatrix matrix = encodeQr(otpAuthLinkOf(entry));
    const int modules = matrix.size + 8;
    // Rounds up, so the code is never narrower than the minimum. A matrix of 33 gives 41 modules
    // and (280 + 40) / 41 = 7 pixels each, 287 in all. A matrix of 97 gives 105 modules, where the
    // division yields 3 and the floor of 4 applies, for 420 pixels.
    const int moduleSize = std::max(4, (kMinCodePixels + modules - 1) / modules);
    m_code->setObjectName(QStringLiteral("totpQrCode"));
    m_code->setAccessibleName(QStringLiteral("QR code"));
    m_code->setPixmap(QPixmap::fromImage(qrImage(matrix, moduleSize)));
    m_code->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_code, 0, Qt::AlignHCenter);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* done = new PrimaryButton(
        QStringLiteral("Done"), [this]() { emit finished(); }, this);
    done->setObjectName(QStringLiteral("doneButton"));
    done->setCompact(true);
    buttons->addWidget(done);
    layout->addLayout(buttons);

    m_hide->setObjectName(QStringLiteral("hideTimer"));
    m_hide->setSingleShot(true);
    m_hide->setTimerType(Qt::PreciseTimer);
    // The timer and the Done button share one signal, so whoever owns the panel handles both in
    // the same way.
    connect(m_hide, &QTimer::timeout, this, &TotpQrPanel::finished);
    // The countdown starts when the panel is constructed, so it should be put on screen right
    // away.
    m_hide->start(shownMs);
}

// The id is taken by value because it is used again after the wait for the gate. The result tells
// whether the code was put on screen; the coroutine does not wait for it to be closed.
QCoro::Task<bool> TotpQrPanel::show(QWidget* context, QString accountId) {
    const QPointer<QWidget> screen(context);
    AppContext* app = AppContext::of(context);
    const QPointer<VaultProvider> vault(app ? app->vault() : nullptr);
    if (!vault)
        co_return false;
    const AccountRef entry = vault->getAccount(accountId);
    // Tested before the gate, so nobody types a password for an entry that has no code to show.
    if (!entry || !entry->hasTotp())
        co_return false;
    // The gate of the rules' loosening changes: the master password, unless a confirmation
    // of the last minutes still covers.
    const bool confirmed = co_await withMasterPassword(
        context,
        [vault]() -> QCoro::Task<> {
            // The action changes nothing and only tests the cover: it throws when the vault is
            // gone or a confirmation is needed, and otherwise just completes.
            if (!vault || !vault->loosenCovered())
                throw MasterPasswordRequired();
            co_return;
        },
        QStringLiteral("Show the 2FA QR code of %1").arg(entry->name()), false, false,
        QStringLiteral("The QR code holds the 2FA key. Type your master password to show it."));
    if (!screen || !confirmed || !vault)
        co_return false;
    // Read again after the wait: the entry may have been deleted, lost its 2FA key or been given a
    // new one. The panel is built from this copy.
    const AccountRef current = vault->getAccount(accountId);
    Navigator* navigator = Navigator::of(screen);
    if (!current || !current->hasTotp() || !navigator)
        co_return false;
    AppContext* context2 = AppContext::of(screen);
    // Falls back to the default timings when there is no context or no auth object, so the code
    // has a time limit in either case.
    const int shownMs =
        context2 && context2->auth() ? context2->auth()->timings().qrShownMs : Timings{}.qrShownMs;
    auto* panel = new TotpQrPanel(*current, shownMs);
    Navigator::DialogOptions options;
    options.maxWidth = 440;
    options.name = QStringLiteral("totpQr");
    Route* route = navigator->showDialog(panel, options);
    const QPointer<Navigator> nav(navigator);
    const QPointer<Route> shown(route);
    // Holds both objects weakly because the route may already be gone by another way when the
    // timer or a lock calls this; it then does nothing.
    const auto close = [nav, shown]() {
        if (nav && shown)
            nav->removeRoute(shown);
    };
    connect(panel, &TotpQrPanel::finished, route, close);
    // Locking takes the vault away: the code goes with it.
    if (context2)
        connect(context2, &AppContext::vaultChanged, panel, [context2, close]() {
            // Only the absence of a vault closes the code; a change that leaves one in place does
            // not.
            if (!context2->vault())
                close();
        });
    co_return true;
}

} // namespace quillbox
