/*
 * Builds the light and dark palettes and works out from their base colours the translucent, hover,
 * gradient and shadow variants. AppColors::of picks the palette: that of the widget's ThemeScope
 * if there is one, otherwise light or dark by how bright the application's window colour is.
 * Derived colours are computed from the base fields at each call, many of them branching on
 * isDark(), so there is no cached copy to refresh. For the same reason lerp() blends just the base
 * fields, and the derived colours follow from its result.
 */
#include "ui/core/theme/app_colors.h"

#include "ui/core/theme/theme_scope.h"

#include <QApplication>
#include <QPalette>
#include <QWidget>

namespace quillbox {

namespace {

// Reads the value as 0xAARRGGBB. fromRgba keeps the alpha byte, which the QColor(QRgb) constructor
// would ignore: 0x14131B2E gives red 19, green 27, blue 46 at alpha 20.
QColor argb(quint32 value) {
    return QColor::fromRgba(value);
}

} // namespace

AppColors AppColors::light() {
    AppColors c;
    c.brightness = Brightness::light;
    c.surface = argb(0xFFFAF8FF);
    c.pageGradientTop = argb(0xFFF2F3FF);
    c.pageGradientMiddle = argb(0xFFF8F9FF);
    c.pageGradientBottom = argb(0xFFFFFFFF);
    c.desktopGradientStart = argb(0xFFF2F3FF);
    c.desktopGradientMiddle = argb(0xFFF8F9FF);
    c.desktopGradientEnd = argb(0xFFFFFFFF);
    c.surfaceLowest = argb(0xFFFFFFFF);
    c.surfaceLow = argb(0xFFF4F3FF);
    c.surfaceContainer = argb(0xFFEFEDFB);
    c.surfaceHigh = argb(0xFFE8E6F6);
    c.surfaceHighest = argb(0xFFE2E0F2);
    c.onSurface = argb(0xFF131B2E);
    c.onSurfaceVariant = argb(0xFF464555);
    c.textMuted = argb(0xFF6B6A7D);
    c.outlineVariant = argb(0xFFE4E2F0);
    c.outline = argb(0xFF8A889E);
    c.primary = argb(0xFF3525CD);
    c.primaryContainer = argb(0xFF4F46E5);
    c.onPrimary = argb(0xFFFFFFFF);
    c.success = argb(0xFF047857);
    c.warning = argb(0xFFB45309);
    c.error = argb(0xFFBA1A1A);
    c.focus = argb(0xFF4F46E5);
    c.shadow = argb(0x14131B2E);
    return c;
}

AppColors AppColors::dark() {
    AppColors c;
    c.brightness = Brightness::dark;
    c.surface = argb(0xFF0F131D);
    c.pageGradientTop = argb(0xFF0B0F19);
    c.pageGradientMiddle = argb(0xFF171B30);
    c.pageGradientBottom = argb(0xFF201A40);
    c.desktopGradientStart = argb(0xFF090D16);
    c.desktopGradientMiddle = argb(0xFF0F1424);
    c.desktopGradientEnd = argb(0xFF14122E);
    c.surfaceLowest = argb(0xFF0A0E18);
    c.surfaceLow = argb(0xFF171B26);
    c.surfaceContainer = argb(0xFF1C1F2A);
    c.surfaceHigh = argb(0xFF262A35);
    c.surfaceHighest = argb(0xFF313540);
    c.onSurface = argb(0xFFDFE2F1);
    c.onSurfaceVariant = argb(0xFFC7C4D7);
    c.textMuted = argb(0xFF94A3B8);
    // White at alpha 20 of 255, so the line tints whatever lies beneath it; the light variant is
    // opaque.
    c.outlineVariant = argb(0x14FFFFFF);
    c.outline = argb(0xFF64748B);
    c.primary = argb(0xFFC0C1FF);
    c.primaryContainer = argb(0xFF8083FF);
    c.onPrimary = argb(0xFF0B0F19);
    c.success = argb(0xFF4EDEA3);
    c.warning = argb(0xFFF59E0B);
    c.error = argb(0xFFFFB4AB);
    c.focus = argb(0xFF818CF8);
    // Fully transparent: the shadow methods return empty lists for a dark palette, and
    // AppTheme::palette puts black in its place.
    c.shadow = argb(0x00000000);
    return c;
}

// Both palettes are built once, on the first call, and live until the program ends, so callers may
// keep the reference.
const AppColors& AppColors::forBrightness(Brightness brightness) {
    static const AppColors lightColors = light();
    static const AppColors darkColors = dark();
    return brightness == Brightness::dark ? darkColors : lightColors;
}

// Returns a copy, so a caller that keeps it holds a snapshot and must ask again after a theme
// change.
AppColors AppColors::of(const QWidget* context) {
    if (const ThemeScope* scope = ThemeScope::of(context))
        return scope->colors();
    const QPalette palette = QApplication::palette();
    // A lightness of exactly 0.5 counts as light. A window colour of 0F131D has a lightness of
    // about 0.09 and selects the dark palette.
    const bool dark = palette.color(QPalette::Window).lightnessF() < 0.5;
    return forBrightness(dark ? Brightness::dark : Brightness::light);
}

QColor AppColors::topBar() const {
    return withOpacity(surface, 0.85);
}
QColor AppColors::windowBar() const {
    return withOpacity(surfaceLowest, 0.85);
}
QColor AppColors::sidebar() const {
    return withOpacity(surfaceLowest, isDark() ? 0.70 : 0.60);
}
QColor AppColors::navBar() const {
    return withOpacity(surfaceLowest, 0.92);
}
QColor AppColors::listPane() const {
    // The two variants start from different base colours, not just different opacities.
    return isDark() ? withOpacity(surface, 0.60) : withOpacity(surfaceLowest, 0.50);
}
QColor AppColors::card() const {
    return isDark() ? surfaceContainer : surfaceLowest;
}
QColor AppColors::row() const {
    // Dark rows let some of the background through; light rows are opaque.
    return isDark() ? withOpacity(surfaceContainer, 0.70) : surfaceLowest;
}
QColor AppColors::rowHover() const {
    return isDark() ? surfaceHigh : surfaceLow;
}
QColor AppColors::hover() const {
    return withOpacity(onSurface, 0.06);
}
QColor AppColors::selected() const {
    return withOpacity(primaryContainer, isDark() ? 0.24 : 0.12);
}
QColor AppColors::selectedBorder() const {
    return withOpacity(primaryContainer, 0.45);
}
QColor AppColors::errorContainer() const {
    return withOpacity(error, isDark() ? 0.12 : 0.08);
}
QColor AppColors::warningContainer() const {
    return withOpacity(warning, isDark() ? 0.12 : 0.10);
}
QColor AppColors::scrim() const {
    // The light variant dims with the dark text colour, because surfaceLowest is white there and
    // would brighten the page instead.
    return isDark() ? withOpacity(surfaceLowest, 0.85) : withOpacity(onSurface, 0.32);
}

// An empty list means that no shadow is drawn, which is the case for dark palettes.
QList<AppColors::Shadow> AppColors::cardShadow() const {
    if (isDark())
        return {};
    return {Shadow{shadow, QPointF(0, 4), 16}};
}

QList<AppColors::Shadow> AppColors::floatingShadow() const {
    if (isDark())
        return {};
    QColor color = shadow;
    // Strengthens the base shadow for floating elements: alpha 20 of 255 is about 0.078, times 1.6
    // about 0.125, or 32 of 255. The cap keeps a stronger base colour within the range setAlphaF
    // accepts.
    color.setAlphaF(std::min(1.0, shadow.alphaF() * 1.6));
    return {Shadow{color, QPointF(0, 8), 24}};
}

QLinearGradient AppColors::pageGradient(const QRectF& rect) const {
    // The end points are absolute, so `rect` must be in the coordinates the painter uses.
    QLinearGradient gradient(rect.topLeft(), rect.bottomLeft());
    gradient.setColorAt(0.0, pageGradientTop);
    gradient.setColorAt(0.5, pageGradientMiddle);
    gradient.setColorAt(1.0, pageGradientBottom);
    return gradient;
}

QLinearGradient AppColors::desktopGradient(const QRectF& rect) const {
    QLinearGradient gradient(rect.topLeft(), rect.bottomRight());
    gradient.setColorAt(0.0, desktopGradientStart);
    gradient.setColorAt(0.5, desktopGradientMiddle);
    gradient.setColorAt(1.0, desktopGradientEnd);
    return gradient;
}

AppColors AppColors::lerp(const AppColors& o, double t) const {
    // Fields start as invalid colours, so a base colour added to the class must be mixed here too
    // or it is lost during a blend.
    AppColors c;
    // Brightness has no middle value and flips halfway. Derived colours that branch on isDark()
    // therefore jump at t = 0.5, while the base colours keep moving smoothly.
    c.brightness = t >= 0.5 ? o.brightness : brightness;
    auto mix = [t](const QColor& a, const QColor& b) { return lerpColor(a, b, t); };
    c.surface = mix(surface, o.surface);
    c.pageGradientTop = mix(pageGradientTop, o.pageGradientTop);
    c.pageGradientMiddle = mix(pageGradientMiddle, o.pageGradientMiddle);
    c.pageGradientBottom = mix(pageGradientBottom, o.pageGradientBottom);
    c.desktopGradientStart = mix(desktopGradientStart, o.desktopGradientStart);
    c.desktopGradientMiddle = mix(desktopGradientMiddle, o.desktopGradientMiddle);
    c.desktopGradientEnd = mix(desktopGradientEnd, o.desktopGradientEnd);
    c.surfaceLowest = mix(surfaceLowest, o.surfaceLowest);
    c.surfaceLow = mix(surfaceLow, o.surfaceLow);
    c.surfaceContainer = mix(surfaceContainer, o.surfaceContainer);
    c.surfaceHigh = mix(surfaceHigh, o.surfaceHigh);
    c.surfaceHighest = mix(surfaceHighest, o.surfaceHighest);
    c.onSurface = mix(onSurface, o.onSurface);
    c.onSurfaceVariant = mix(onSurfaceVariant, o.onSurfaceVariant);
    c.textMuted = mix(textMuted, o.textMuted);
    c.outlineVariant = mix(outlineVariant, o.outlineVariant);
    c.outline = mix(outline, o.outline);
    c.primary = mix(primary, o.primary);
    c.primaryContainer = mix(primaryContainer, o.primaryContainer);
    c.onPrimary = mix(onPrimary, o.onPrimary);
    c.success = mix(success, o.success);
    c.warning = mix(warning, o.warning);
    c.error = mix(error, o.error);
    c.focus = mix(focus, o.focus);
    c.shadow = mix(shadow, o.shadow);
    return c;
}

QColor withOpacity(const QColor& color, double opacity) {
    QColor c = color;
    // The old alpha is discarded, not multiplied: a colour at alpha 20 given opacity 0.5 ends up
    // half opaque.
    c.setAlphaF(std::clamp(opacity, 0.0, 1.0));
    return c;
}

QColor lerpColor(const QColor& a, const QColor& b, double t) {
    // Values of t outside 0 to 1 give the nearer end colour, which also keeps each channel within
    // 0 to 255.
    t = std::clamp(t, 0.0, 1.0);
    // Rounds to the nearest integer instead of cutting off: from 10 to 20 at t = 0.25 the result
    // is 12.5, stored as 13.
    auto channel = [t](int x, int y) { return int(std::lround(x + (y - x) * t)); };
    return QColor(channel(a.red(), b.red()), channel(a.green(), b.green()),
                  channel(a.blue(), b.blue()), channel(a.alpha(), b.alpha()));
}

// Alpha is written as an integer from 0 to 255, as Qt style sheets read it, not as the 0 to 1
// fraction of web CSS. The light topBar() becomes rgba(250, 248, 255, 217).
QString cssColor(const QColor& color) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alpha());
}

} // namespace quillbox
