#pragma once

#include "ui/core/theme/app_colors.h"

#include <QObject>
#include <QPointer>

class QWidget;

namespace quillbox {

class ThemeModeController;
class ThemeScope;

// Keeps a window's colours on the controller's mode: light, dark, or the desktop's scheme
// for `system` (followed as it changes). Changes after the first are animated over 700 ms.
class ThemeBinder : public QObject {
    Q_OBJECT
public:
    ThemeBinder(QWidget* window, ThemeModeController* controller);

    // The desktop's brightness: its colour scheme where Qt reports one, else the lightness of
    // the application palette.
    static Brightness systemBrightness();
    Brightness brightness() const;
    ThemeScope* scope() const { return m_scope; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void apply(bool animate);
    QPointer<QWidget> m_window;
    QPointer<ThemeModeController> m_controller;
    ThemeScope* m_scope;
};

} // namespace quillbox
