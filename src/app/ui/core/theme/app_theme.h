#pragma once

#include "ui/core/theme/app_colors.h"
#include "ui/core/theme/text_style.h"

#include <QPalette>
#include <QString>

namespace quillbox {

// The text styles of the type scale.
enum class TextRole {
    display,     // display, large headline
    headline,    // headline
    title,       // dialog and section titles
    titleMedium, // medium title
    bodyLarge,   // large body
    body,        // body
    titleSmall,  // small title, large label
    bodySmall,   // small body
    label,       // label
    codeSmall,   // small code
    code,        // code
    topBarTitle, // titles of top bars
};

// Text colours by role, as the style sheet knows them (`setTone(label, Tone::muted)`).
enum class Tone { normal, variant, muted, primary, error, success, warning, onPrimary };

// The look shared by every screen: fonts, the type scale, radii, and the palette and style
// sheet a window gets for its colours (see ThemeScope).
class AppTheme {
public:
    static constexpr int radiusSmall = 8;
    static constexpr int radiusInput = 12; // inputs and buttons
    static constexpr int radiusCard = 16;  // cards and dialogs
    static constexpr int topBarHeight = 56;
    static constexpr int iconSize = 20;
    static constexpr int tooltipDelayMs = 600;

    static inline const QString displayFamilyName = QStringLiteral("Plus Jakarta Sans");
    static inline const QString textFamilyName = QStringLiteral("Inter");
    static inline const QString codeFamilyName = QStringLiteral("JetBrains Mono");

    // Loads the app's fonts from the assets folder once. Safe to call often.
    static void ensureFonts();
    // The assets folder: the build's, else "assets" next to the program, else the installed
    // share folder. Empty when none exists.
    static QString assetsDir();

    static TextStyle text(TextRole role);
    static QFont font(TextRole role) { return text(role).font(); }
    static QFont defaultFont() { return font(TextRole::body); }

    static QPalette palette(const AppColors& colors);
    static QPalette toolTipPalette(const AppColors& colors);
    static QString styleSheet(const AppColors& colors);

    static QColor toneColor(const AppColors& colors, Tone tone);
    static const char* toneName(Tone tone);

private:
    static QString displayFamily();
};

// Gives a label (or any widget the style sheet colours) its text colour role.
void setTone(class QWidget* widget, Tone tone);

} // namespace quillbox
