// Rows of a statement, read by position and by column name, and rows kept past their fetch.
#include "services/db/db.h"

namespace quillbox::db {

// Ignores case and returns the first match, so of two columns named id and ID only the earlier is
// reachable by name. The -1 for an unknown name is turned into an empty value by Result::value.
int Result::columnIndex(const QString& name) const {
    for (int i = 0; i < columns.size(); ++i)
        if (columns[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

int Row::columnIndex(const QString& name) const {
    const QStringList& names = columns();
    for (int i = 0; i < names.size(); ++i)
        if (names[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// Copies the row's bytes into one buffer, where cells hold offsets instead of pointers. Texts ab
// and cde around a NULL get offsets 0 and 2 in five bytes. The first pass only adds up sizes, so
// that the buffer is reserved once.
KeptRow::KeptRow(const Row& row) : m_columns(row.columns()) {
    const int n = int(m_columns.size());
    m_cells.resize(size_t(n));
    qsizetype total = 0;
    for (int i = 0; i < n; ++i)
        total += row.bytes(i).size();
    m_data.reserve(total);
    for (int i = 0; i < n; ++i) {
        Cell& cell = m_cells[size_t(i)];
        // A NULL cell keeps its initial offset, which isNull expects to be negative; an empty text
        // gets a real offset and so stays distinct from NULL.
        if (row.isNull(i))
            continue;
        const QByteArrayView bytes = row.bytes(i);
        cell.offset = m_data.size();
        cell.size = bytes.size();
        m_data.append(bytes);
        if (bytes.isEmpty())
            cell.other = row.value(i); // numbers, times, and empty texts
    }
}

bool KeptRow::isNull(int column) const {
    return m_cells[size_t(column)].offset < 0;
}

QByteArrayView KeptRow::bytes(int column) const {
    const Cell& cell = m_cells[size_t(column)];
    if (cell.offset < 0)
        return {};
    return QByteArrayView(m_data.constData() + cell.offset, cell.size);
}

QVariant KeptRow::value(int column) const {
    const Cell& cell = m_cells[size_t(column)];
    if (cell.offset < 0)
        return {};
    if (cell.size == 0)
        return cell.other;
    return QString::fromUtf8(bytes(column));
}

QVariant Result::value(qsizetype row, int column) const {
    if (row < 0 || row >= rows.size() || column < 0 || column >= rows[row].size())
        return {};
    return rows[row][column];
}

QVariant Result::value(qsizetype row, const QString& column) const {
    return value(row, columnIndex(column));
}

} // namespace quillbox::db
