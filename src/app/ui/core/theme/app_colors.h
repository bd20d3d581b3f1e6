#pragma once

#include <QColor>
#include <QLinearGradient>
#include <QList>
#include <QPointF>
#include <QRectF>

class QWidget;

namespace quillbox {

enum class Brightness { light, dark };

// The palette every screen paints with: 25 base colours per variant and the colours derived
// from them. Screens read it with `AppColors::of(widget)`.
class AppColors {
public:
    struct Shadow {
        QColor color;
        QPointF offset;
        qreal blur = 0;
        bool operator==(const Shadow&) const = default;
    };

    Brightness brightness = Brightness::light;
    QColor surface;
    QColor pageGradientTop;
    QColor pageGradientMiddle;
    QColor pageGradientBottom;
    QColor desktopGradientStart;
    QColor desktopGradientMiddle;
    QColor desktopGradientEnd;
    QColor surfaceLowest;
    QColor surfaceLow;
    QColor surfaceContainer;
    QColor surfaceHigh;
    QColor surfaceHighest;
    QColor onSurface;
    QColor onSurfaceVariant;
    QColor textMuted;
    QColor outlineVariant;
    QColor outline;
    QColor primary;
    QColor primaryContainer;
    QColor onPrimary;
    QColor success;
    QColor warning;
    QColor error;
    QColor focus;
    QColor shadow;

    static AppColors light();
    static AppColors dark();
    static const AppColors& forBrightness(Brightness brightness);

    // The colours of the theme the widget is shown in; without a theme scope above it, the
    // palette matching the application's brightness.
    static AppColors of(const QWidget* context);

    bool isDark() const { return brightness == Brightness::dark; }

    QColor topBar() const;
    QColor windowBar() const;
    QColor sidebar() const;
    QColor navBar() const;
    QColor listPane() const;
    QColor card() const;
    QColor row() const;
    QColor rowHover() const;
    QColor hover() const;
    QColor selected() const;
    QColor selectedBorder() const;
    QColor errorContainer() const;
    QColor warningContainer() const;
    QColor scrim() const;
    QList<Shadow> cardShadow() const;
    QList<Shadow> floatingShadow() const;
    // Top to bottom over `rect`.
    QLinearGradient pageGradient(const QRectF& rect) const;
    // Top-left to bottom-right over `rect`.
    QLinearGradient desktopGradient(const QRectF& rect) const;

    // Every colour interpolated linearly; the brightness is the other's from t >= 0.5 on.
    AppColors lerp(const AppColors& other, double t) const;

    bool operator==(const AppColors&) const = default;
};

// `color` at the given opacity (its alpha replaced).
QColor withOpacity(const QColor& color, double opacity);
// Linear interpolation of every channel, alpha included.
QColor lerpColor(const QColor& a, const QColor& b, double t);
// The CSS form for style sheets: rgba(r, g, b, a).
QString cssColor(const QColor& color);

} // namespace quillbox
