/*
 * Turns percent-encoded text back into a string, byte by byte first and as UTF-8 only at the end,
 * because one character can span several escapes. A bad escape or bad UTF-8 makes the whole result
 * absent, never a partial one.
 */
#include "utils/percent_encoding.h"

#include <QByteArray>
#include <QStringDecoder>

namespace quillbox {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::optional<QString> percentDecode(const QString& text, bool plusIsSpace) {
    const QByteArray in = text.toUtf8();
    QByteArray out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        const char c = in[i];
        if (c == '%') {
            // Both digits must lie inside the input: "%41" gives 4 * 16 + 1 = 65, "A", while "%4"
            // at the end gives -1 and is refused.
            const int high = i + 2 < in.size() ? hexValue(in[i + 1]) : -1;
            const int low = i + 2 < in.size() ? hexValue(in[i + 2]) : -1;
            if (high < 0 || low < 0)
                return std::nullopt;
            out.append(char(high * 16 + low));
            i += 2;
        } else if (c == '+' && plusIsSpace) {
            out.append(' ');
        } else {
            out.append(c);
        }
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = utf8.decode(out);
    if (utf8.hasError())
        return std::nullopt;
    return decoded;
}

} // namespace quillbox
