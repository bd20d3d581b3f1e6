/*
 * Reads, writes and tidies the body of a door-code entry: its labelled codes and the steps that
 * refer to them by token. Parsing takes the known members out of a copy of the object and keeps
 * the remainder in extra, which writing appends again, so unknown keys survive a round trip. Older
 * forms are converted while parsing, and writing produces only the current form. Parsing does not
 * trim or drop blank codes; normalized() does that.
 */
#include "models/door_code.h"

namespace quillbox {

Json NamedCode::toJson() const {
    Json json = Json::object();
    json["label"] = label.toStdString();
    json["code"] = code.toStdString();
    appendMembers(json, extra);
    return json;
}

std::optional<NamedCode> NamedCode::tryParse(const Json& value) {
    if (!value.is_object())
        return std::nullopt;
    Json rest = value;
    NamedCode result;
    result.label = jsonTextForm(takeMember(rest, "label"));
    result.code = jsonTextForm(takeMember(rest, "code"));
    result.extra = std::move(rest);
    return result;
}

QString DoorCode::defaultLabel() {
    return QStringLiteral("Code");
}

Json DoorCode::toJson() const {
    Json json = Json::object();
    json["door"] = door.toStdString();
    Json codeArray = Json::array();
    for (const NamedCode& code : codes)
        codeArray.push_back(code.toJson());
    json["codes"] = std::move(codeArray);
    Json stepArray = Json::array();
    for (const QString& step : steps)
        stepArray.push_back(step.toStdString());
    json["steps"] = std::move(stepArray);
    json["note"] = note.toStdString();
    appendMembers(json, extra);
    return json;
}

std::optional<DoorCode> DoorCode::tryParse(const Json& value) {
    if (!value.is_object())
        return std::nullopt;
    Json rest = value;
    const Json doorValue = takeMember(rest, "door");
    const Json codesValue = takeMember(rest, "codes");
    // Taken out even when the codes array is used, so that the old member does not end up in extra
    // and get written back beside "codes".
    const Json legacyCode = takeMember(rest, "code");
    const Json stepsValue = takeMember(rest, "steps");
    const Json noteValue = takeMember(rest, "note");

    DoorCode result;
    result.extra = std::move(rest);
    if (codesValue.is_array()) {
        for (const Json& element : codesValue) {
            if (auto code = NamedCode::tryParse(element))
                result.codes << std::move(*code);
        }
    }
    // Must run before the steps are read, because they need the first code's label. An old body
    // with "code" set to "1234" becomes one code labelled "Code".
    if (result.codes.isEmpty()) {
        const QString single = jsonTextForm(legacyCode);
        if (!single.isEmpty()) {
            NamedCode code;
            code.label = defaultLabel();
            code.code = single;
            result.codes << code;
        }
    }
    if (stepsValue.is_array()) {
        const QString bare = QStringLiteral("{code}");
        for (const Json& element : stepsValue) {
            QString step = jsonTextForm(element);
            if (step.isEmpty())
                continue;
            // With a first code labelled "Front", "Type {code}" becomes "Type {code:Front}".
            // Tokens that already carry a label do not contain the bare text and stay as they are.
            // Without codes there is no label to point at, so the bare token remains.
            if (!result.codes.isEmpty())
                step.replace(bare, tokenFor(result.codes.first().label));
            result.steps << step;
        }
    }
    result.door = jsonTextForm(doorValue);
    result.note = jsonTextForm(noteValue);
    return result;
}

DoorCode DoorCode::normalized() const {
    DoorCode result;
    result.door = door.trimmed();
    result.note = note.trimmed();
    result.extra = extra;
    for (const NamedCode& code : codes) {
        NamedCode trimmed = code;
        trimmed.label = code.label.trimmed();
        trimmed.code = code.code.trimmed();
        // Only a pair with both texts blank is dropped; a label without a code is kept, and a code
        // without a label gets the default one.
        if (trimmed.label.isEmpty() && trimmed.code.isEmpty())
            continue;
        if (trimmed.label.isEmpty())
            trimmed.label = defaultLabel();
        result.codes << trimmed;
    }
    for (const QString& step : steps) {
        const QString trimmed = step.trimmed();
        if (!trimmed.isEmpty())
            result.steps << trimmed;
    }
    return result;
}

DoorCode DoorCode::copyWith(const DoorCodeChanges& changes) const {
    DoorCode copy = *this;
    // Tests whether a value was given, not whether it is empty, so an empty list clears the codes.
    // The extra members always come from this object.
    if (changes.codes)
        copy.codes = *changes.codes;
    if (changes.door)
        copy.door = *changes.door;
    if (changes.note)
        copy.note = *changes.note;
    if (changes.steps)
        copy.steps = *changes.steps;
    return copy;
}

QString DoorCode::tokenFor(const QString& label) {
    return QStringLiteral("{code:") + label + QLatin1Char('}');
}

const QRegularExpression& DoorCode::tokenPattern() {
    // Compiled once, on first use. Excluding braces from the label keeps a match inside one token,
    // so "{code:A} {code:B}" gives two matches, with labels A and B. For a bare "{code}" group 1
    // captures nothing.
    static const QRegularExpression pattern(QStringLiteral("\\{code(?::([^{}]*))?\\}"));
    return pattern;
}

} // namespace quillbox
