#include "services/csv_table.h"

namespace quillbox {

// A row ends at LF or CR LF outside quotes; text inside quotes is kept as it stands, line ends
// too, so whatever `write` makes reads back the same.
QList<QStringList> CsvTable::parseRows(const QString& text) {
    QList<QStringList> rows;
    QStringList row;
    QString field;
    bool fieldBegun = false; // anything of the current field was read, an opening quote too
    bool quoted = false;     // inside a quoted field
    const auto endField = [&] {
        row.append(field);
        field.clear();
        fieldBegun = false;
    };

    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c != u'"') {
                field += c;
            } else if (i + 1 < n && text[i + 1] == u'"') {
                field += u'"';
                ++i;
            } else {
                quoted = false;
            }
            continue;
        }
        if (c == u',') {
            endField();
        } else if (c == u'\n' || (c == u'\r' && i + 1 < n && text[i + 1] == u'\n')) {
            if (c == u'\r')
                ++i;
            if (row.isEmpty() && !fieldBegun) {
                rows.append(QStringList()); // a blank line
                continue;
            }
            endField();
            rows.append(row);
            row.clear();
        } else if (c == u'"' && !fieldBegun) {
            quoted = true;
            fieldBegun = true;
        } else {
            // A quote inside an unquoted field, or text after a closing quote, is kept.
            field += c;
            fieldBegun = true;
        }
    }
    // The last row when the text does not end with a line break (or ends inside quotes).
    if (fieldBegun || !row.isEmpty()) {
        endField();
        rows.append(row);
    }
    return rows;
}

CsvTable CsvTable::parse(const QString& text) {
    CsvTable table;
    QList<QStringList> rows = parseRows(text);
    if (rows.isEmpty())
        return table;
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

std::optional<qsizetype> CsvTable::column(const QStringList& names) const {
    for (const QString& name : names)
        for (qsizetype i = 0; i < m_header.size(); ++i)
            if (m_header[i].toLower() == name)
                return i;
    return std::nullopt;
}

std::optional<QString> CsvTable::cell(const QStringList& row, std::optional<qsizetype> column) {
    if (!column || *column >= row.size() || row[*column].isEmpty())
        return std::nullopt;
    return row[*column];
}

} // namespace quillbox
