/*
 * Turns typed text into an http or https link through a chain of checks, each of which returns
 * absent on failure, and shortens a link to a label for display.
 */
#include "utils/website.h"

#include "utils/percent_encoding.h"

#include <QRegularExpression>

namespace quillbox {

std::optional<QUrl> websiteUri(const std::optional<QString>& text) {
    static const QRegularExpression hasScheme(QStringLiteral("^[a-z][a-z0-9+.-]*://"),
                                              QRegularExpression::CaseInsensitiveOption);
    // Control characters, space, percent sign, angle brackets, backslash, caret, bar, delete.
    static const QRegularExpression badHostCharacter(QStringLiteral("[\\x00-\\x20%<>\\\\^|\\x7f]"));

    const QString trimmed = text.value_or(QString()).trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    const QString link =
        hasScheme.match(trimmed).hasMatch() ? trimmed : QStringLiteral("https://") + trimmed;

    const QUrl url(link);
    if (!url.isValid())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return std::nullopt;

    const QString host = url.host(QUrl::FullyEncoded);
    if (host.isEmpty())
        return std::nullopt;
    // The host is tested in decoded form, since an escaped space ("%20") would otherwise pass as
    // three ordinary characters. A "%" that remains after decoding is refused too.
    const std::optional<QString> decodedHost = percentDecode(host);
    if (!decodedHost || badHostCharacter.match(*decodedHost).hasMatch())
        return std::nullopt;
    if (url.port() > 65535)
        return std::nullopt;
    return url;
}

QString websiteLabel(const QUrl& url) {
    const QString path = url.path(QUrl::FullyDecoded);
    return url.host() + (path == QLatin1String("/") ? QString() : path);
}

} // namespace quillbox
