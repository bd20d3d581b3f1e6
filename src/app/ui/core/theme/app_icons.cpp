/*
 * Turns icon names into glyphs of an icon font and draws them as text. The font and its name table
 * are loaded together on first use and kept; a failed load is logged and not tried again. Lookups
 * run from codePoint() to glyph() to paint(), and pixmap() and icon() draw through paint() as
 * well, so an unknown name leaves them transparent.
 */
#include "ui/core/theme/app_icons.h"

#include "ui/core/theme/app_theme.h"

#include <QFile>
#include <QFontDatabase>
#include <QHash>
#include <QLoggingCategory>
#include <QPainter>
#include <QPixmap>
#include <QRegularExpression>
#include <QSet>

namespace quillbox {

namespace {
Q_LOGGING_CATEGORY(lc, "AppIcons")

struct IconFont {
    // Stays empty when the font could not be loaded, which is what available() tests.
    QString family;
    QHash<QString, char32_t> codePoints;
};

const IconFont& iconFont() {
    static const IconFont font = []() {
        IconFont f;
        const QString dir = AppTheme::assetsDir() + QStringLiteral("/fonts/");
        const int id =
            QFontDatabase::addApplicationFont(dir + QStringLiteral("MaterialIcons-Regular.ttf"));
        if (id >= 0) {
            const QStringList families = QFontDatabase::applicationFontFamilies(id);
            if (!families.isEmpty())
                f.family = families.first();
        } else {
            qCWarning(lc) << "Cannot load the icon font";
        }
        // Read even if the font failed to load, so names can resolve while available() is false.
        QFile css(dir + QStringLiteral("MaterialIcons.css"));
        if (css.open(QIODevice::ReadOnly)) {
            // .material-icons.name:before { content: "\e897"; }
            static const QRegularExpression entry(QStringLiteral(
                R"(\.material-icons\.([a-z0-9_]+):before\s*\{\s*content:\s*"\\([0-9a-fA-F]+)\")"));
            const QString text = QString::fromUtf8(css.readAll());
            for (auto it = entry.globalMatch(text); it.hasNext();) {
                const auto match = it.next();
                bool ok = false;
                // The capture leaves out the backslash: "e897" in base 16 is 59543.
                const uint cp = match.captured(2).toUInt(&ok, 16);
                if (ok)
                    f.codePoints.insert(match.captured(1), char32_t(cp));
            }
        } else {
            qCWarning(lc) << "Cannot read the icon names";
        }
        return f;
    }();
    return font;
}

} // namespace

char32_t AppIcons::codePoint(const QString& name) {
    const auto& font = iconFont();
    const char32_t cp = font.codePoints.value(name, 0);
    // Zero doubles as the mark for an unknown name. Each such name is logged once, so repeated
    // painting doesn't flood the log; has() comes through here and logs too.
    if (cp == 0) {
        static QSet<QString> warned;
        if (!warned.contains(name)) {
            warned.insert(name);
            qCWarning(lc) << "Unknown icon" << name;
        }
    }
    return cp;
}

QString AppIcons::glyph(const QString& name) {
    const char32_t cp = codePoint(name);
    if (cp == 0)
        return QString();
    // fromUcs4 also handles code points above 0xFFFF, which take two QChars.
    return QString::fromUcs4(&cp, 1);
}

bool AppIcons::available() {
    return !iconFont().family.isEmpty();
}

QFont AppIcons::font(int pixelSize) {
    QFont f(iconFont().family);
    // Qt requires a pixel size above zero, hence the lower bound of 1.
    f.setPixelSize(qMax(1, pixelSize));
    // Without this, Qt could take a missing glyph from another font and show an unrelated symbol.
    f.setStyleStrategy(QFont::NoFontMerging);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

void AppIcons::paint(QPainter& painter, const QRectF& rect, const QString& name,
                     const QColor& color, int pixelSize) {
    const QString text = glyph(name);
    if (text.isEmpty())
        return;
    painter.save();
    painter.setFont(font(pixelSize));
    painter.setPen(color);
    painter.drawText(rect, Qt::AlignCenter, text);
    painter.restore();
}

QPixmap AppIcons::pixmap(const QString& name, const QColor& color, int pixelSize,
                         qreal devicePixelRatio) {
    // The size is in device pixels: 20 at a ratio of 2.0 makes a 40 by 40 pixmap. Once the ratio
    // is set, the painter works in logical units, so the drawing below still uses 20.
    QPixmap pm(QSize(pixelSize, pixelSize) * devicePixelRatio);
    pm.setDevicePixelRatio(devicePixelRatio);
    // A new pixmap has undefined content, so it must be cleared before drawing.
    pm.fill(Qt::transparent);
    QPainter painter(&pm);
    painter.setRenderHint(QPainter::TextAntialiasing);
    paint(painter, QRectF(0, 0, pixelSize, pixelSize), name, color, pixelSize);
    return pm;
}

QIcon AppIcons::icon(const QString& name, const QColor& color, int pixelSize) {
    QIcon icon;
    // Holds renderings for normal and double density, so QIcon can choose the sharper one for the
    // screen.
    icon.addPixmap(pixmap(name, color, pixelSize, 1.0));
    icon.addPixmap(pixmap(name, color, pixelSize, 2.0));
    return icon;
}

} // namespace quillbox
