#pragma once

// What the search benches share: the typed queries and the raw floor of a keystroke.
#include <QString>
#include <QStringList>
#include <array>
#include <initializer_list>
#include <vector>

namespace quillbox::bench {

// Every prefix of each word in turn: the queries of typing the words one key at a time.
inline QStringList typedPrefixes(std::initializer_list<QString> words) {
    QStringList typed;
    for (const QString& word : words)
        for (qsizetype n = 1; n <= word.size(); ++n)
            typed << word.left(n);
    return typed;
}

// The floor of a keystroke: lower the query and test every pre-lowered field of every entry;
// the indexes of the entries that match.
inline std::vector<qsizetype> rawScan(const std::vector<std::array<QString, 6>>& lowered,
                                      const QString& typed) {
    const QString query = typed.toLower();
    std::vector<qsizetype> hits;
    hits.reserve(lowered.size());
    for (size_t i = 0; i < lowered.size(); ++i) {
        for (const QString& field : lowered[i]) {
            if (field.contains(query)) {
                hits.push_back(qsizetype(i));
                break;
            }
        }
    }
    return hits;
}

} // namespace quillbox::bench
