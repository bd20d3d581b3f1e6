/*
 * Turns a set of colours into the palette and style sheet of a window, and supplies the app's
 * fonts and text styles. Asking for a text style loads the bundled fonts first, so a
 * QGuiApplication must exist by then. The palette and the sheet are built afresh from the colours
 * passed in, while the font loading and the assets folder are settled once per process. Label
 * colours travel through a dynamic property: setTone stores a tone's name on the widget, and the
 * sheet holds a selector for that same name.
 */
#include "ui/core/theme/app_theme.h"

#include "utils/asset_paths.h"

#include <QDir>
#include <QFontDatabase>
#include <QLoggingCategory>
#include <QStyle>
#include <QWidget>

namespace quillbox {

namespace {
Q_LOGGING_CATEGORY(lc, "AppTheme")

bool g_fontsLoaded = false;
// Stays false until ensureFonts has run to its end, so displayFamily must call that before reading
// it.
bool g_displayFamilyLoaded = false;
} // namespace

QString AppTheme::assetsDir() {
    // The search runs on the first call only, and its result is kept even when empty: a folder
    // that appears later goes unnoticed until restart.
    static const QString dir = []() {
        // The first candidate with a "fonts" subfolder wins, so the order of the candidates is
        // their priority.
        for (const QString& candidate : assetFolderCandidates())
            if (QDir(candidate + QStringLiteral("/fonts")).exists())
                return QDir(candidate).absolutePath();
        return QString();
    }();
    return dir;
}

void AppTheme::ensureFonts() {
    if (g_fontsLoaded)
        return;
    // Set before the work starts, so a missing folder or a bad font file is warned about once and
    // not tried again at every text style.
    g_fontsLoaded = true;
    const QString dir = assetsDir();
    if (dir.isEmpty()) {
        qCWarning(lc) << "No assets folder; the system's fonts are used";
        return;
    }
    const QDir fonts(dir + QStringLiteral("/fonts"));
    const QStringList patterns = {QStringLiteral("Inter-*.otf"), QStringLiteral("Inter-*.ttf"),
                                  QStringLiteral("JetBrainsMono-*.ttf"),
                                  QStringLiteral("PlusJakartaSans-*.ttf")};
    for (const QString& file : fonts.entryList(patterns, QDir::Files)) {
        // The patterns match italic files too: "Inter-Italic.otf" fits "Inter-*.otf" and is
        // dropped here.
        if (file.contains(QLatin1String("Italic")))
            continue;
        if (QFontDatabase::addApplicationFont(fonts.filePath(file)) < 0)
            qCWarning(lc) << "Cannot load font" << file;
    }
    // Asks the font database rather than the loading results, so a copy installed on the system
    // counts as well.
    g_displayFamilyLoaded = QFontDatabase::families().contains(displayFamilyName);
}

// Falls back to the text family when the display family is missing, so headings match the body
// text instead of getting a substitute picked by Qt.
QString AppTheme::displayFamily() {
    ensureFonts();
    return g_displayFamilyLoaded ? displayFamilyName : textFamilyName;
}

TextStyle AppTheme::text(TextRole role) {
    ensureFonts();
    // The numbers are size, weight, line height as a multiple of the size, and optional letter
    // spacing: display is 32 with 1.25, a line of 40 pixels.
    switch (role) {
    case TextRole::display:
        return TextStyle(displayFamily(), 32, 700, 1.25);
    case TextRole::headline:
        return TextStyle(displayFamily(), 24, 600, 1.333);
    case TextRole::title:
        return TextStyle(displayFamily(), 20, 600, 1.4);
    case TextRole::titleMedium:
        return TextStyle(textFamilyName, 16, 600, 1.5);
    case TextRole::bodyLarge:
        return TextStyle(textFamilyName, 16, 400, 1.5);
    case TextRole::body:
        return TextStyle(textFamilyName, 14, 400, 1.4286);
    case TextRole::titleSmall:
        return TextStyle(textFamilyName, 14, 600, 1.4286);
    case TextRole::bodySmall:
        return TextStyle(textFamilyName, 12, 400, 1.333);
    case TextRole::label:
        return TextStyle(textFamilyName, 12, 500, 1.333);
    case TextRole::codeSmall:
        return TextStyle(codeFamilyName, 12, 500, 1.333);
    case TextRole::code:
        return TextStyle(codeFamilyName, 14, 700, 1.4286, 1.0);
    case TextRole::topBarTitle:
        return TextStyle(displayFamily(), 16, 700, 1.5, -0.3);
    }
    // Reached only by a value outside the enum; it gets the same style as body.
    return TextStyle(textFamilyName, 14, 400, 1.4286);
}

QColor AppTheme::toneColor(const AppColors& c, Tone tone) {
    switch (tone) {
    case Tone::normal:
        return c.onSurface;
    case Tone::variant:
        return c.onSurfaceVariant;
    case Tone::muted:
        return c.textMuted;
    case Tone::primary:
        return c.primary;
    case Tone::error:
        return c.error;
    case Tone::success:
        return c.success;
    case Tone::warning:
        return c.warning;
    case Tone::onPrimary:
        return c.onPrimary;
    }
    return c.onSurface;
}

// These strings are both the property value setTone writes and the text styleSheet puts in its
// QLabel[tone="..."] selectors. A new tone needs a case here, one in toneColor and an entry in the
// sheet's loop, or its labels keep the plain colour.
const char* AppTheme::toneName(Tone tone) {
    switch (tone) {
    case Tone::normal:
        return "normal";
    case Tone::variant:
        return "variant";
    case Tone::muted:
        return "muted";
    case Tone::primary:
        return "primary";
    case Tone::error:
        return "error";
    case Tone::success:
        return "success";
    case Tone::warning:
        return "warning";
    case Tone::onPrimary:
        return "onPrimary";
    }
    return "normal";
}

QPalette AppTheme::palette(const AppColors& c) {
    QPalette p;
    // The same colour and opacity as the selection in styleSheet, so styled and unstyled widgets
    // select alike; change both together.
    const QColor selection = withOpacity(c.primaryContainer, 0.35);
    // Each group is filled explicitly. Disabled differs from the other two only in its text roles,
    // which take the outline colour.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool disabled = group == QPalette::Disabled;
        const QColor text = disabled ? c.outline : c.onSurface;
        p.setColor(group, QPalette::Window, c.surface);
        p.setColor(group, QPalette::WindowText, text);
        p.setColor(group, QPalette::Base, c.surfaceLow);
        p.setColor(group, QPalette::AlternateBase, c.surfaceContainer);
        p.setColor(group, QPalette::Text, text);
        p.setColor(group, QPalette::Button, c.surfaceLow);
        p.setColor(group, QPalette::ButtonText, text);
        p.setColor(group, QPalette::BrightText, c.onPrimary);
        p.setColor(group, QPalette::Highlight, selection);
        // The highlight is a translucent tint over the background, so selected text keeps its
        // normal colour.
        p.setColor(group, QPalette::HighlightedText, c.onSurface);
        p.setColor(group, QPalette::PlaceholderText, c.textMuted);
        p.setColor(group, QPalette::Link, c.primary);
        p.setColor(group, QPalette::LinkVisited, c.primary);
        p.setColor(group, QPalette::Light, c.surfaceHighest);
        p.setColor(group, QPalette::Midlight, c.surfaceHigh);
        p.setColor(group, QPalette::Mid, c.outlineVariant);
        p.setColor(group, QPalette::Dark, c.outline);
        p.setColor(group, QPalette::Shadow, c.isDark() ? QColor(Qt::black) : c.shadow);
        // Tooltips are inverted: the page's text colour becomes the background, and the page's
        // surface colour the text.
        p.setColor(group, QPalette::ToolTipBase, c.onSurface);
        p.setColor(group, QPalette::ToolTipText, c.surface);
    }
    return p;
}

QPalette AppTheme::toolTipPalette(const AppColors& c) {
    QPalette p;
    // Without a group argument setColor fills all three groups. The window roles repeat the
    // tooltip pair, so a widget painting with either set looks the same.
    p.setColor(QPalette::ToolTipBase, c.onSurface);
    p.setColor(QPalette::ToolTipText, c.surface);
    p.setColor(QPalette::Window, c.onSurface);
    p.setColor(QPalette::WindowText, c.surface);
    return p;
}

QString AppTheme::styleSheet(const AppColors& c) {
    QString s;
    // Rules are appended in call order, and that order matters: between selectors of equal
    // specificity, the later one wins.
    auto rule = [&s](const QString& selector, const QString& body) {
        s += selector + QStringLiteral(" { ") + body + QStringLiteral(" }\n");
    };
    const auto col = [](const QColor& color) { return cssColor(color); };

    rule(QStringLiteral("QLabel"),
         QStringLiteral("color: %1; background: transparent;").arg(col(c.onSurface)));
    // Tone::normal is left out because the plain QLabel rule above already gives its colour,
    // onSurface.
    for (Tone tone : {Tone::variant, Tone::muted, Tone::primary, Tone::error, Tone::success,
                      Tone::warning, Tone::onPrimary})
        rule(QStringLiteral("QLabel[tone=\"%1\"]").arg(QLatin1String(toneName(tone))),
             QStringLiteral("color: %1;").arg(col(toneColor(c, tone))));
    // As specific as the tone selectors, so it must follow them for a disabled label to lose its
    // tone colour.
    rule(QStringLiteral("QLabel:disabled"), QStringLiteral("color: %1;").arg(col(c.outline)));

    // Text inputs draw no frame of their own: InputFrame paints the field around them.
    rule(QStringLiteral("QLineEdit, QPlainTextEdit, QTextEdit"),
         QStringLiteral("background: transparent; border: none; padding: 0px; color: %1; "
                        "selection-background-color: %2; selection-color: %1;")
             .arg(col(c.onSurface), col(withOpacity(c.primaryContainer, 0.35))));
    // The property takes a decimal code point: 8226 is U+2022, the bullet.
    rule(QStringLiteral("QLineEdit"), QStringLiteral("lineedit-password-character: 8226;"));
    rule(QStringLiteral("QLineEdit:disabled, QPlainTextEdit:disabled"),
         QStringLiteral("color: %1;").arg(col(c.outline)));
    // Follows the disabled rule with equal specificity, so code fields keep the full text colour
    // even when disabled.
    rule(QStringLiteral("QLineEdit[code=\"true\"], QPlainTextEdit[code=\"true\"]"),
         QStringLiteral("color: %1;").arg(col(c.onSurface)));

    // Only the app's own scroll areas (its scrolling columns, the vault's rows, multi-line
    // fields) show the page behind them: Qt's compound widgets the app opens (the calendar,
    // the file dialogs, combo box lists, headers) keep their own backgrounds.
    const QString ownScrollAreas =
        QStringLiteral("QScrollArea, QPlainTextEdit, quillbox--VaultRowsView");
    // Qt style sheets write the "::" of a namespaced class as "--", so this name must change if
    // the class or its namespace is renamed.
    rule(ownScrollAreas, QStringLiteral("background: transparent; border: none;"));
    // Qt gives the viewport of a scroll area this object name. The child selector ">" keeps the
    // rule from reaching scroll areas nested deeper inside.
    rule(QStringLiteral("QScrollArea > QWidget#qt_scrollarea_viewport, "
                        "QPlainTextEdit > QWidget#qt_scrollarea_viewport, "
                        "quillbox--VaultRowsView > QWidget#qt_scrollarea_viewport"),
         QStringLiteral("background: transparent;"));
    // The second QWidget is the content placed in the viewport, which would otherwise paint over
    // the page.
    rule(QStringLiteral("QScrollArea > QWidget > QWidget"),
         QStringLiteral("background: transparent;"));

    const QString handle = col(withOpacity(c.outline, 0.45));
    const QString handleHover = col(withOpacity(c.outline, 0.75));
    // A margin of 2px on both sides leaves 10 - 4 = 6px for the handle, so its 3px radius makes
    // fully round ends.
    rule(QStringLiteral("QScrollBar:vertical"),
         QStringLiteral("background: transparent; width: 10px; margin: 2px;"));
    rule(QStringLiteral("QScrollBar:horizontal"),
         QStringLiteral("background: transparent; height: 10px; margin: 2px;"));
    rule(QStringLiteral("QScrollBar::handle:vertical"),
         QStringLiteral("background: %1; border-radius: 3px; min-height: 32px;").arg(handle));
    rule(QStringLiteral("QScrollBar::handle:horizontal"),
         QStringLiteral("background: %1; border-radius: 3px; min-width: 32px;").arg(handle));
    rule(QStringLiteral("QScrollBar::handle:hover"),
         QStringLiteral("background: %1;").arg(handleHover));
    // Zero size removes the arrow buttons.
    rule(QStringLiteral("QScrollBar::add-line, QScrollBar::sub-line"),
         QStringLiteral("width: 0px; height: 0px; border: none; background: none;"));
    rule(QStringLiteral("QScrollBar::add-page, QScrollBar::sub-page"),
         QStringLiteral("background: none;"));

    // The first arg call fills %1 to %3 with the colours; the second puts the integer radius, 12,
    // into %4.
    rule(QStringLiteral("QMenu"),
         QStringLiteral("background: %1; color: %2; border: 1px solid %3; border-radius: %4px; "
                        "padding: 6px;")
             .arg(col(c.isDark() ? c.surfaceContainer : c.surfaceLowest), col(c.onSurface),
                  col(c.isDark() ? c.surfaceHighest : c.outlineVariant))
             .arg(radiusInput));
    rule(QStringLiteral("QMenu::item"),
         QStringLiteral("padding: 8px 16px; border-radius: %1px; background: transparent;")
             .arg(radiusSmall));
    // For a menu item, "selected" covers both the mouse and keyboard navigation, so both show the
    // row hover colour.
    rule(QStringLiteral("QMenu::item:selected"),
         QStringLiteral("background: %1;").arg(col(c.rowHover())));
    rule(QStringLiteral("QMenu::item:disabled"), QStringLiteral("color: %1;").arg(col(c.outline)));
    rule(QStringLiteral("QMenu::separator"),
         QStringLiteral("height: 1px; background: %1; margin: 4px 8px;")
             .arg(col(c.isDark() ? c.surfaceHighest : c.outlineVariant)));
    return s;
}

// Qt does not re-evaluate property selectors when a dynamic property changes, so the widget is
// unpolished and polished again to pick up the new rule. An unchanged tone returns early and
// spares that cost. A widget that never had a tone reads as empty, so even the first "normal" is
// stored. The widget must not be null.
void setTone(QWidget* widget, Tone tone) {
    const QByteArray name = AppTheme::toneName(tone);
    if (widget->property("tone").toByteArray() == name)
        return;
    widget->setProperty("tone", name);
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

} // namespace quillbox
