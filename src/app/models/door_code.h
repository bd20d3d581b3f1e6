#pragma once

#include "models/json_support.h"

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <optional>

namespace quillbox {

// One labelled code of a door. Unknown keys of its stored object are kept in `extra`.
struct NamedCode {
    QString label{};
    QString code{};
    Json extra = Json::object();

    Json toJson() const;
    // Absent unless the value is an object.
    static std::optional<NamedCode> tryParse(const Json& value);

    bool operator==(const NamedCode&) const = default;
};

struct DoorCodeChanges;

// The body of a door-code entry. Unknown keys of its stored object are kept in `extra`.
struct DoorCode {
    QString door{};
    QList<NamedCode> codes{};
    QStringList steps{}; // may hold code tokens, see tokenFor
    QString note{};
    Json extra = Json::object();

    // The label of a code that has none ("Code").
    static QString defaultLabel();

    Json toJson() const;
    // Absent unless the value is an object. A legacy single "code" becomes one code with the
    // default label, and bare "{code}" tokens in steps point at the first code's label.
    static std::optional<DoorCode> tryParse(const Json& value);
    // Trimmed texts, blank codes and steps dropped, empty labels replaced by the default.
    DoorCode normalized() const;
    DoorCode copyWith(const DoorCodeChanges& changes) const;

    // The token a step uses for the code with this label: "{code:" + label + "}".
    static QString tokenFor(const QString& label);
    // Recognises labelled tokens and the bare legacy "{code}"; group 1 is the label.
    static const QRegularExpression& tokenPattern();

    bool operator==(const DoorCode&) const = default;
};

struct DoorCodeChanges {
    std::optional<QList<NamedCode>> codes{};
    std::optional<QString> door{};
    std::optional<QString> note{};
    std::optional<QStringList> steps{};
};

} // namespace quillbox
