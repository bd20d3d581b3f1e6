// Build-time tool: renders the brand mark (an SVG file) at the icon sizes Windows uses and
// writes them as one .ico file with PNG images, or at the given sizes as the PNG files of an
// icon theme (DIR/<size>x<size>/apps/quillbox.png).
// Usage: make_icon MARK.svg OUT.ico | make_icon --png MARK.svg DIR SIZE…
#include <QBuffer>
#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSaveFile>
#include <QSvgRenderer>
#include <QtEndian>
#include <cstdio>

namespace {

void put16(QByteArray& out, quint16 value) {
    const quint16 le = qToLittleEndian(value);
    out.append(reinterpret_cast<const char*>(&le), 2);
}

void put32(QByteArray& out, quint32 value) {
    const quint32 le = qToLittleEndian(value);
    out.append(reinterpret_cast<const char*>(&le), 4);
}

QImage rendered(QSvgRenderer& mark, int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    mark.render(&painter, QRectF(0, 0, size, size));
    painter.end();
    return image;
}

int writeThemeIcons(QSvgRenderer& mark, const QString& dir, const QStringList& sizes) {
    for (const QString& given : sizes) {
        bool ok = false;
        const int size = given.toInt(&ok);
        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(dir).arg(size);
        if (!ok || size <= 0 || !QDir().mkpath(folder) ||
            !rendered(mark, size).save(folder + QStringLiteral("/quillbox.png"), "PNG")) {
            std::fprintf(stderr, "make_icon: cannot write the %s icon\n", qPrintable(given));
            return 1;
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const bool theme = args.value(1) == QStringLiteral("--png");
    if (theme ? args.size() < 5 : args.size() != 3) {
        std::fprintf(stderr, "usage: make_icon MARK.svg OUT.ico | make_icon --png MARK.svg DIR "
                             "SIZE...\n");
        return 2;
    }
    const QString markFile = args.at(theme ? 2 : 1);
    QSvgRenderer mark(markFile);
    if (!mark.isValid()) {
        std::fprintf(stderr, "make_icon: cannot read %s\n", qPrintable(markFile));
        return 1;
    }
    if (theme)
        return writeThemeIcons(mark, args.at(3), args.mid(4));
    const int sizes[] = {16, 20, 24, 32, 40, 48, 64, 128, 256};
    QList<QByteArray> images;
    for (const int size : sizes) {
        const QImage image = rendered(mark, size);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!image.save(&buffer, "PNG")) {
            std::fprintf(stderr, "make_icon: cannot encode a PNG\n");
            return 1;
        }
        images.append(png);
    }
    // The .ico layout: a header, one directory entry per image, then the images.
    QByteArray ico;
    put16(ico, 0); // reserved
    put16(ico, 1); // icon
    put16(ico, quint16(images.size()));
    quint32 offset = 6 + 16 * quint32(images.size());
    for (qsizetype i = 0; i < images.size(); ++i) {
        const int size = sizes[i];
        ico.append(char(size >= 256 ? 0 : size)); // 0 means 256
        ico.append(char(size >= 256 ? 0 : size));
        ico.append(char(0)); // no palette
        ico.append(char(0)); // reserved
        put16(ico, 1);       // colour planes
        put16(ico, 32);      // bits per pixel
        put32(ico, quint32(images[i].size()));
        put32(ico, offset);
        offset += quint32(images[i].size());
    }
    for (const QByteArray& png : images)
        ico.append(png);
    QSaveFile out(args.at(2));
    if (!out.open(QIODevice::WriteOnly) || out.write(ico) != ico.size() || !out.commit()) {
        std::fprintf(stderr, "make_icon: cannot write %s\n", qPrintable(args.at(2)));
        return 1;
    }
    return 0;
}
