#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QRectF>
#include <QString>

class QPainter;

namespace quillbox {

// Material icons by name, drawn from the icon font of the assets folder. The names and code
// points come from the font's style sheet (MaterialIcons.css) beside it.
class AppIcons {
public:
    // The code point of a named icon; 0 when the name is unknown.
    static char32_t codePoint(const QString& name);
    static bool has(const QString& name) { return codePoint(name) != 0; }
    static QString glyph(const QString& name);
    static QFont font(int pixelSize);
    // Draws the icon centred in `rect` at `pixelSize`.
    static void paint(QPainter& painter, const QRectF& rect, const QString& name,
                      const QColor& color, int pixelSize);
    static QIcon icon(const QString& name, const QColor& color, int pixelSize = 20);
    static QPixmap pixmap(const QString& name, const QColor& color, int pixelSize,
                          qreal devicePixelRatio = 1.0);
    // Whether the icon font was found and loaded.
    static bool available();
};

// The icons the screens use, by role.
namespace Icons {
inline const QString add = QStringLiteral("add");
inline const QString arrowBack = QStringLiteral("arrow_back");
inline const QString arrowForward = QStringLiteral("arrow_forward");
inline const QString check = QStringLiteral("check");
inline const QString checkCircle = QStringLiteral("check_circle");
inline const QString chevronRight = QStringLiteral("chevron_right");
inline const QString close = QStringLiteral("close");
inline const QString copy = QStringLiteral("content_copy");
inline const QString error = QStringLiteral("error_outline");
inline const QString folder = QStringLiteral("folder");
inline const QString folderOutlined = QStringLiteral("folder_open");
inline const QString key = QStringLiteral("key");
inline const QString link = QStringLiteral("link");
inline const QString lock = QStringLiteral("lock");
inline const QString lockOutlined = QStringLiteral("lock_outline");
inline const QString person = QStringLiteral("person");
inline const QString search = QStringLiteral("search");
inline const QString settings = QStringLiteral("settings");
inline const QString settingsOutlined = QStringLiteral("tune");
inline const QString shield = QStringLiteral("shield");
inline const QString shieldOutlined = QStringLiteral("security");
inline const QString star = QStringLiteral("star");
inline const QString starOutlined = QStringLiteral("star_border");
inline const QString unfold = QStringLiteral("unfold_more");
inline const QString visibility = QStringLiteral("visibility");
inline const QString visibilityOff = QStringLiteral("visibility_off");
inline const QString warning = QStringLiteral("warning_amber");
inline const QString cloud = QStringLiteral("cloud");
inline const QString dns = QStringLiteral("dns");
inline const QString timer = QStringLiteral("timer");
inline const QString paste = QStringLiteral("content_paste");
inline const QString verified = QStringLiteral("verified_user");
inline const QString delete_ = QStringLiteral("delete_outline");
inline const QString edit = QStringLiteral("edit");
} // namespace Icons

} // namespace quillbox
