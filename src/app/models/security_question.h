#pragma once

#include "models/json_support.h"

#include <QList>
#include <QString>

namespace quillbox {

// A password-reset question with its answer. Neither is ever absent.
struct SecurityQuestion {
    QString question{};
    QString answer{};

    // True when the trimmed question and the (untrimmed) answer are both empty.
    bool isEmpty() const { return question.trimmed().isEmpty() && answer.isEmpty(); }

    Json toJson() const;
    // Reads "question" and "answer"; a missing one reads as "". Raises FormatError when either
    // is present but not text.
    static SecurityQuestion fromJson(const Json& object);
    // The questions of a JSON array: objects are read, other elements skipped, empty pairs
    // dropped. Anything but an array gives an empty list.
    static QList<SecurityQuestion> listFromJson(const Json& value);

    bool operator==(const SecurityQuestion&) const = default;
};

} // namespace quillbox
