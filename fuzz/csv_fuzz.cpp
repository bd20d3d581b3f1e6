// CSV: reading never fails, and what is written reads back as the same rows.
#include "fuzz_support.h"
#include "services/csv_table.h"

using namespace quillbox;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QList<QStringList> rows = CsvTable::parseRows(fuzz::text(data, size));
    const QString written = CsvTable::write(rows);
    const QList<QStringList> again = CsvTable::parseRows(written);
    // A row without cells is written as an empty line and read back as one empty cell; both
    // forms are the same blank row.
    auto normal = [](QList<QStringList> list) {
        for (QStringList& row : list)
            if (row == QStringList{QString()})
                row.clear();
        return list;
    };
    fuzz::require(normal(again) == normal(rows), "CSV rows survive write and read");
    fuzz::require(CsvTable::write(again) == written, "CSV text is stable");
    // Every value comes back from its spreadsheet-safe form.
    for (const QStringList& row : rows)
        for (const QString& value : row)
            fuzz::require(CsvTable::fromSpreadsheetSafe(CsvTable::spreadsheetSafe(value)) == value,
                          "spreadsheet-safe values read back");
    return 0;
}
