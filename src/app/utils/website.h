#pragma once

#include <QString>
#include <QUrl>
#include <optional>

namespace quillbox {

// What the user typed in a website field, as an http(s) link that is safe to open; absent
// when it cannot be opened safely. A text without a scheme gets "https://".
std::optional<QUrl> websiteUri(const std::optional<QString>& text);

// The link as the entry screen shows it: host and path, without a lone "/".
QString websiteLabel(const QUrl& url);

} // namespace quillbox
