/*
 * Translates the chosen theme mode and the desktop's brightness into colours for one window's
 * ThemeScope. The constructor installs the scope with the right colours at once, then listens to
 * the controller, to Qt's colour scheme signal where available, and to palette events of the
 * application. Each of these ends in apply(), which works out the brightness afresh and moves the
 * scope only if its target differs.
 */
#include "ui/core/theme/theme_binder.h"

#include "ui/core/theme/app_motion.h"
#include "ui/core/theme/theme_mode_controller.h"
#include "ui/core/theme/theme_scope.h"

#include <QApplication>
#include <QEvent>
#include <QPalette>
#include <QStyleHints>
#include <QWidget>

namespace quillbox {

ThemeBinder::ThemeBinder(QWidget* window, ThemeModeController* controller)
    : QObject(window), m_window(window), m_controller(controller) {
    m_scope = ThemeScope::install(window, AppColors::forBrightness(brightness()));
    connect(controller, &ThemeModeController::changed, this, [this]() { apply(true); });
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    connect(QGuiApplication::styleHints(), &QStyleHints::colorSchemeChanged, this,
            [this]() { apply(true); });
#endif
    // The filter sits on the application object and so sees events of other objects too;
    // eventFilter() picks out its own and passes everything on.
    qApp->installEventFilter(this);
}

Brightness ThemeBinder::systemBrightness() {
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    switch (QGuiApplication::styleHints()->colorScheme()) {
    case Qt::ColorScheme::Dark:
        return Brightness::dark;
    case Qt::ColorScheme::Light:
        return Brightness::light;
    default:
        break;
    }
#endif
    // Reached when Qt is older than 6.5 or reports no scheme. A window colour with lightness 0.2
    // counts as dark, one with 0.5 as light.
    const QColor window = QGuiApplication::palette().color(QPalette::Window);
    return window.lightnessF() < 0.5 ? Brightness::dark : Brightness::light;
}

Brightness ThemeBinder::brightness() const {
    // The pointer turns null if the controller is destroyed first; the window then follows the
    // desktop.
    const ThemeMode mode = m_controller ? m_controller->mode() : ThemeMode::system;
    switch (mode) {
    case ThemeMode::light:
        return Brightness::light;
    case ThemeMode::dark:
        return Brightness::dark;
    case ThemeMode::system:
        break;
    }
    return systemBrightness();
}

bool ThemeBinder::eventFilter(QObject* watched, QEvent* event) {
    // The desktop's palette changed (the application's, never a window's own).
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange)
        apply(true);
    return QObject::eventFilter(watched, event);
}

void ThemeBinder::apply(bool animate) {
    // The scope is a child of the window, so this check also protects the use of m_scope below.
    if (!m_window)
        return;
    const AppColors& target = AppColors::forBrightness(brightness());
    // Compares with the target, not the colours on show, so a second notice of the same change
    // during a fade does not restart it.
    if (m_scope->target() == target)
        return;
    m_scope->setColors(target, animate ? AppMotion::of(m_window, AppMotion::fadeMs) : 0);
}

} // namespace quillbox
