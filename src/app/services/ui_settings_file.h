#pragma once

#include "models/json_support.h"

#include <QString>
#include <functional>

namespace quillbox {

// The app's small settings file ("ui_settings.json"): one JSON object whose keys belong to
// several owners (the theme, the security choices, the generator). Each owner changes only its
// own keys; a change reads the file, applies itself and replaces the file, under one lock per
// process, so two owners writing at once never lose each other's keys.
namespace UiSettingsFile {

inline const QString fileName = QStringLiteral("ui_settings.json");

// The whole object of the file; missing, unreadable or malformed files give {}.
Json read(const QString& path);

// Applies `change` to the stored object and writes it back; empty on success, else the
// failure's text.
QString update(const QString& path, const std::function<void(Json&)>& change);

} // namespace UiSettingsFile

} // namespace quillbox
