#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <functional>
#include <optional>

namespace quillbox {

// Comma-separated text (RFC 4180) read piece by piece, so a file of any size is read with only
// its current row in memory. Each CR LF counts as LF; "," separates fields, a field that begins
// with a double quote runs to the closing quote ("" inside stands for one quote) and LF ends a
// row. A blank line is a row without cells; a lone CR is text. Text inside quotes is kept as it
// stands, line ends too. Reading never fails: odd content is kept as text as far as it can be
// understood, and a quote still open at the end is told by unclosedQuoteLine().
class CsvReader {
public:
    // Called with each row and the line (from 1) its first cell starts on.
    using RowHandler = std::function<void(QStringList row, qsizetype line)>;
    explicit CsvReader(RowHandler onRow) : m_onRow(std::move(onRow)) {}

    // The next piece of the text; a row may run over any number of pieces.
    void feed(QStringView text);
    // The end of the text: the last row, when it has no line break after it.
    void finish();
    // The line a quoted field began on when the text ended inside it.
    std::optional<qsizetype> unclosedQuoteLine() const { return m_unclosedQuote; }

private:
    void endField();
    void endRow();
    void take(QChar c);

    RowHandler m_onRow;
    QStringList m_row;
    QString m_field;
    bool m_fieldBegun = false; // anything of the current field was read, an opening quote too
    bool m_quoted = false;     // inside a quoted field
    bool m_quoteSeen = false;  // inside quotes, a quote that may be the first of ""
    bool m_crSeen = false;     // outside quotes, a CR that may be the first of CR LF
    qsizetype m_line = 1;      // the line being read
    qsizetype m_rowLine = 1;   // the line the current row began on
    qsizetype m_quoteLine = 1; // the line the open quoted field began on
    std::optional<qsizetype> m_unclosedQuote;
};

// Comma-separated text read whole as a header row and the rows below it, and written back.
class CsvTable {
public:
    // Every row of the text, as CsvReader reads them.
    static QList<QStringList> parseRows(const QString& text);
    // The first row is the header; the rows after it that have no cells are dropped.
    static CsvTable parse(const QString& text);
    // The rows as text: a field is quoted only when it holds a comma, a double quote or a
    // line break (a quote inside is doubled), and every row ends with CR LF.
    static QString write(const QList<QStringList>& rows);

    // A value a spreadsheet would run as a formula (one that begins with "=", "+", "-", "@",
    // a tab or a CR, after any apostrophes) with one apostrophe put in front; others as they
    // are. fromSpreadsheetSafe takes that apostrophe off again, so every value comes back.
    static QString spreadsheetSafe(const QString& value);
    static QString fromSpreadsheetSafe(const QString& value);

    const QStringList& header() const { return m_header; }
    const QList<QStringList>& rows() const { return m_rows; }

    // The column whose lower-cased header equals one of `names`: the names are tried in the
    // order given, and for one name the leftmost matching column wins.
    static std::optional<qsizetype> column(const QStringList& header, const QStringList& names);
    std::optional<qsizetype> column(const QStringList& names) const {
        return column(m_header, names);
    }
    // The row's cell in `column`, taken as it is (not trimmed) but for the apostrophe that
    // spreadsheetSafe puts in front; absent when the column was not found, the row is too
    // short to have it, or the cell is empty.
    static std::optional<QString> cell(const QStringList& row, std::optional<qsizetype> column);

private:
    QStringList m_header;
    QList<QStringList> m_rows;
};

} // namespace quillbox
