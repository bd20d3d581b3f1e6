/*
 * Turns comma-separated text into rows and back, reading one character at a time. feed() passes
 * each character to take(), which builds the current field; endField() moves that field into the
 * row and endRow() hands the row to the handler. A quote or CR whose meaning depends on the next
 * character is remembered in a flag, so a piece may end anywhere, and finish() must follow the
 * last piece to settle what is pending. CsvTable runs this reader over whole texts, and its cell()
 * undoes the apostrophe that spreadsheetSafe() adds.
 */
#include "services/csv_table.h"

namespace quillbox {

void CsvReader::endField() {
    m_row.append(std::move(m_field));
    m_field = QString();
    m_fieldBegun = false;
}

void CsvReader::endRow() {
    m_onRow(std::move(m_row), m_rowLine);
    m_row = QStringList();
    // take() counts an LF before it ends the row, so m_line is already the next row's first line.
    m_rowLine = m_line;
}

void CsvReader::take(QChar c) {
    if (m_quoteSeen) {
        m_quoteSeen = false;
        if (c == u'"') {
            m_field += u'"';
            return;
        }
        m_quoted = false; // that quote closed the field; `c` is read outside it
    } else if (m_crSeen) {
        m_crSeen = false;
        // Only a CR directly before LF is dropped: of CR CR LF the first stays as text.
        if (c != u'\n') {
            m_field += u'\r';
            m_fieldBegun = true;
        }
    }
    // Counted before the quoted branch, so line breaks inside quotes keep later line numbers
    // right.
    if (c == u'\n')
        ++m_line;

    if (m_quoted) {
        if (c == u'"')
            m_quoteSeen = true;
        else
            m_field += c;
        return;
    }
    if (c == u',') {
        endField();
    } else if (c == u'\n') {
        // A line holding only "" is not blank: its opening quote set m_fieldBegun, so it gives one
        // empty cell.
        if (m_row.isEmpty() && !m_fieldBegun) {
            endRow(); // a blank line
            return;
        }
        endField();
        endRow();
    } else if (c == u'\r') {
        m_crSeen = true;
    } else if (c == u'"' && !m_fieldBegun) {
        m_quoted = true;
        m_fieldBegun = true;
        m_quoteLine = m_line;
    } else {
        // A quote inside an unquoted field, or text after a closing quote, is kept.
        m_field += c;
        m_fieldBegun = true;
    }
}

void CsvReader::feed(QStringView text) {
    for (const QChar c : text)
        take(c);
}

void CsvReader::finish() {
    if (m_quoteSeen) {
        m_quoteSeen = false;
        m_quoted = false;
    }
    if (m_crSeen) {
        m_crSeen = false;
        m_field += u'\r';
        m_fieldBegun = true;
    }
    if (m_quoted)
        m_unclosedQuote = m_quoteLine;
    // The last row when the text does not end with a line break (or ends inside quotes).
    if (m_fieldBegun || !m_row.isEmpty()) {
        // Text ending in "a," still has a row waiting, so an empty second cell is added.
        endField();
        endRow();
    }
}

QList<QStringList> CsvTable::parseRows(const QString& text) {
    QList<QStringList> rows;
    CsvReader reader([&rows](QStringList row, qsizetype) { rows.append(std::move(row)); });
    reader.feed(text);
    reader.finish();
    return rows;
}

CsvTable CsvTable::parse(const QString& text) {
    CsvTable table;
    QList<QStringList> rows = parseRows(text);
    if (rows.isEmpty())
        return table;
    // Blank rows are dropped only below the header, so a blank first line gives an empty header.
    table.m_header = rows.takeFirst();
    for (QStringList& row : rows)
        if (!row.isEmpty())
            table.m_rows.append(std::move(row));
    return table;
}

QString CsvTable::write(const QList<QStringList>& rows) {
    QString text;
    for (const QStringList& row : rows) {
        for (qsizetype i = 0; i < row.size(); ++i) {
            if (i > 0)
                text += u',';
            const QString& value = row[i];
            const bool needsQuotes = value.contains(u',') || value.contains(u'"') ||
                                     value.contains(u'\n') || value.contains(u'\r');
            if (needsQuotes) {
                QString escaped = value;
                escaped.replace(QStringLiteral("\""), QStringLiteral("\"\""));
                text += u'"' + escaped + u'"';
            } else {
                text += value;
            }
        }
        text += QStringLiteral("\r\n");
    }
    return text;
}

namespace {
// True when the value, after its leading apostrophes, begins with what a spreadsheet takes as
// the start of a formula.
bool looksLikeFormula(QStringView value) {
    // Leading apostrophes are skipped so that '=1 is also marked, as ''=1, and comes back as '=1;
    // left unmarked, it would lose its own apostrophe on reading.
    qsizetype i = 0;
    while (i < value.size() && value[i] == u'\'')
        ++i;
    if (i == value.size())
        return false;
    const QChar c = value[i];
    return c == u'=' || c == u'+' || c == u'-' || c == u'@' || c == u'\t' || c == u'\r';
}
} // namespace

QString CsvTable::spreadsheetSafe(const QString& value) {
    return looksLikeFormula(value) ? u'\'' + value : value;
}

QString CsvTable::fromSpreadsheetSafe(const QString& value) {
    if (value.startsWith(u'\'') && looksLikeFormula(value))
        return value.mid(1);
    return value;
}

std::optional<qsizetype> CsvTable::column(const QStringList& header, const QStringList& names) {
    // Only the header is lower-cased here, so a name with a capital letter never matches.
    for (const QString& name : names)
        for (qsizetype i = 0; i < header.size(); ++i)
            if (header[i].toLower() == name)
                return i;
    return std::nullopt;
}

std::optional<QString> CsvTable::cell(const QStringList& row, std::optional<qsizetype> column) {
    if (!column || *column >= row.size() || row[*column].isEmpty())
        return std::nullopt;
    return fromSpreadsheetSafe(row[*column]);
}

} // namespace quillbox
