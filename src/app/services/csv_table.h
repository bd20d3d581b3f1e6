#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace quillbox {

// Comma-separated text (RFC 4180) read as a header row and the rows below it, and written
// back. Reading never fails: odd content is kept as text as far as it can be understood.
class CsvTable {
public:
    // Every row of the text. Each CR LF first becomes LF; then "," separates fields, a field
    // that begins with a double quote runs to the closing quote ("" inside stands for one
    // quote) and LF ends a row. A blank line is a row without cells; a lone CR is text.
    static QList<QStringList> parseRows(const QString& text);
    // The first row is the header; the rows after it that have no cells are dropped.
    static CsvTable parse(const QString& text);
    // The rows as text: a field is quoted only when it holds a comma, a double quote or a
    // line break (a quote inside is doubled), and every row ends with CR LF.
    static QString write(const QList<QStringList>& rows);

    const QStringList& header() const { return m_header; }
    const QList<QStringList>& rows() const { return m_rows; }

    // The column whose lower-cased header equals one of `names`: the names are tried in the
    // order given, and for one name the leftmost matching column wins.
    std::optional<qsizetype> column(const QStringList& names) const;
    // The row's cell in `column`, taken as it is (not trimmed); absent when the column was
    // not found, the row is too short to have it, or the cell is empty.
    static std::optional<QString> cell(const QStringList& row, std::optional<qsizetype> column);

private:
    QStringList m_header;
    QList<QStringList> m_rows;
};

} // namespace quillbox
