/*
 * Builds the tray menu, and the tray icon when one is wanted, and keeps both in step with the
 * window and the vault. Changes arrive by three paths: the auth provider's signal, events watched
 * on the window, and the menu being about to open. They all end in update(), which reads the
 * current state afresh instead of tracking it. Quitting is only signalled, so the owner decides
 * what it means.
 */
#include "ui/app/tray_icon.h"

#include "providers/auth_provider.h"
#include "ui/app/app_shell.h"
#include "ui/core/detached.h"
#include "ui/core/widgets/brand_mark.h"

#include <QEvent>
#include <QImage>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QWidget>

namespace quillbox {

namespace {

constexpr int kIconSizes[] = {16, 22, 24, 32, 48, 64};

// The mark in grey, its transparency kept.
QPixmap greyed(const QPixmap& pixmap) {
    // This format has 32 bits a pixel with colour not multiplied by alpha, so a line can be read
    // as QRgb and the grey worked out apart from the transparency. Pure red (255, 0, 0) becomes
    // grey 87.
    QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int grey = qGray(line[x]);
            line[x] = qRgba(grey, grey, grey, qAlpha(line[x]));
        }
    }
    return QPixmap::fromImage(image);
}

} // namespace

bool TrayIcon::available() {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

TrayIcon::TrayIcon(QWidget* window, AuthProvider& auth, bool inTray, QObject* parent)
    : QObject(parent), m_window(window), m_auth(&auth), m_menu(std::make_unique<QMenu>()) {
    for (const int size : kIconSizes) {
        const QPixmap mark = BrandMark::pixmap(size);
        m_openIcon.addPixmap(mark);
        m_lockedIcon.addPixmap(greyed(mark));
    }
    m_menu->setObjectName(QStringLiteral("trayMenu"));
    m_menu->setAccessibleName(QStringLiteral("Quillbox"));
    m_showHide = m_menu->addAction(QString());
    m_showHide->setObjectName(QStringLiteral("trayShowHideAction"));
    connect(m_showHide, &QAction::triggered, this, &TrayIcon::toggleWindow);
    m_lock = m_menu->addAction(QStringLiteral("Lock"));
    m_lock->setObjectName(QStringLiteral("trayLockAction"));
    // The window's keys, shown beside the items (the window holds the shortcuts themselves).
    m_lock->setShortcut(lockKey());
    m_lock->setShortcutVisibleInContextMenu(true);
    // The state is read again at the click, and m_auth is null once the provider is gone.
    connect(m_lock, &QAction::triggered, this, [this]() {
        if (m_auth && m_auth->state() == AuthState::unlocked)
            runDetached(this, m_auth->lock(true), QStringLiteral("lock"));
    });
    m_menu->addSeparator();
    m_quit = m_menu->addAction(QStringLiteral("Quit"));
    m_quit->setObjectName(QStringLiteral("trayQuitAction"));
    m_quit->setShortcut(quitKey());
    m_quit->setShortcutVisibleInContextMenu(true);
    connect(m_quit, &QAction::triggered, this, &TrayIcon::quitRequested);
    // The texts follow the window as the menu opens, whatever changed it.
    connect(m_menu.get(), &QMenu::aboutToShow, this, &TrayIcon::update);
    connect(&auth, &AuthProvider::changed, this, &TrayIcon::update);
    if (m_window)
        m_window->installEventFilter(this);
    if (inTray) {
        m_tray = new QSystemTrayIcon(this);
        // The tray icon does not take ownership of the menu; m_menu keeps it.
        m_tray->setContextMenu(m_menu.get());
        connect(m_tray, &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) {
                    if (reason == QSystemTrayIcon::Trigger)
                        toggleWindow();
                });
    }
    // Runs once the actions exist, since it uses them, and before show(), so the icon appears with
    // its picture and tip set.
    update();
    if (m_tray)
        m_tray->show();
}

// As a child, m_tray would otherwise be deleted by the QObject base, after the members and so
// after the menu it points to.
TrayIcon::~TrayIcon() {
    if (m_window)
        m_window->removeEventFilter(this);
    // The icon leaves the tray before its menu goes.
    delete m_tray;
}

QString TrayIcon::toolTip() const {
    return m_showsLocked ? QStringLiteral("Quillbox: locked") : QStringLiteral("Quillbox: open");
}

void TrayIcon::toggleWindow() {
    if (!m_window)
        return;
    // A minimised window still counts as visible to Qt, hence the second test.
    if (m_window->isVisible() && !m_window->isMinimized()) {
        m_window->hide();
    } else {
        m_window->showNormal();
        m_window->raise();
        m_window->activateWindow();
    }
    update();
}

bool TrayIcon::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_window && (event->type() == QEvent::Show || event->type() == QEvent::Hide ||
                                event->type() == QEvent::WindowStateChange))
        update();
    return QObject::eventFilter(watched, event);
}

// A missing window counts as hidden and a missing provider as locked.
void TrayIcon::update() {
    const bool shown = m_window && m_window->isVisible() && !m_window->isMinimized();
    m_showHide->setText(shown ? QStringLiteral("Hide Quillbox") : QStringLiteral("Show Quillbox"));
    const bool open = m_auth && m_auth->state() == AuthState::unlocked;
    m_lock->setEnabled(open);
    // Set before the tray calls below, because icon() and toolTip() read it.
    m_showsLocked = !open;
    if (m_tray) {
        m_tray->setIcon(icon());
        m_tray->setToolTip(toolTip());
    }
}

} // namespace quillbox
