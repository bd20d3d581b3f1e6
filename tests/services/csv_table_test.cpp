/*
 * Checks how CSV text becomes rows and rows become text again, using small literal tables and no
 * files. The parse cases go through both the whole-text function and the streaming reader, so the
 * two must agree on each of them. Other tests cover the line numbers the reader reports, the
 * apostrophe put before formula-like values, column lookup and access to single cells. The last
 * two fix the written form and check that written rows parse back unchanged.
 */
#include "services/csv_table.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

using namespace quillbox;

namespace {

// One input and the rows expected from it; `what` names the case when a check fails. An empty
// inner list stands for a blank line, which is not the same as a row holding one empty cell.
struct ParseCase {
    const char* what;
    QString text;
    QList<QStringList> rows;
};

class CsvParseTest : public testing::TestWithParam<ParseCase> {};

TEST_P(CsvParseTest, ReadsRows) {
    EXPECT_EQ(CsvTable::parseRows(GetParam().text), GetParam().rows) << GetParam().what;
    // Fed one character at a time, as a file read in blocks can split it anywhere (between
    // CR and LF, between two quotes of ""), the rows are the same.
    QList<QStringList> pieces;
    CsvReader reader([&](QStringList row, qsizetype) { pieces.append(std::move(row)); });
    for (const QChar c : GetParam().text)
        reader.feed(QStringView(&c, 1));
    // A text such as "a,b" has no line end to close its row, so the last row can only be complete
    // once the reader is told that the input is over.
    reader.finish();
    EXPECT_EQ(pieces, GetParam().rows) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CsvParseTest,
    testing::Values(ParseCase{"empty text", "", {}},
                    ParseCase{"one row without line end", "a,b", {{"a", "b"}}},
                    ParseCase{"LF rows, last line end", "a,b\nc,d\n", {{"a", "b"}, {"c", "d"}}},
                    ParseCase{"CR LF is read as LF", "a,b\r\nc,d\r\n", {{"a", "b"}, {"c", "d"}}},
                    ParseCase{"a lone CR is text", "a\rb,c\n", {{"a\rb", "c"}}},
                    ParseCase{"empty fields", ",a,,\n", {{"", "a", "", ""}}},
                    ParseCase{"blank line is a row without cells", "a\n\nb\n", {{"a"}, {}, {"b"}}},
                    ParseCase{"quoted comma", "\"a,b\",c\n", {{"a,b", "c"}}},
                    ParseCase{"doubled quote", "\"say \"\"hi\"\"\",x\n", {{"say \"hi\"", "x"}}},
                    ParseCase{"quoted line breaks are kept as they stand",
                              "\"one\r\ntwo\nthree\r\r\n\",x\r\ny\r\n",
                              {{"one\r\ntwo\nthree\r\r\n", "x"}, {"y"}}},
                    ParseCase{"quoted empty field", "\"\",\"\"\n", {{"", ""}}},
                    ParseCase{"spaces are kept", " a , b \n", {{" a ", " b "}}},
                    ParseCase{
                        "quote inside an unquoted field is text", "ab\"c,d\n", {{"ab\"c", "d"}}},
                    ParseCase{"text after a closing quote is kept", "\"ab\"c,d\n", {{"abc", "d"}}},
                    ParseCase{"unterminated quote runs to the end", "a,\"b\nc", {{"a", "b\nc"}}},
                    ParseCase{"non-ASCII text", "Café,日本\n", {{"Café", "日本"}}}));

TEST(CsvReaderTest, TellsTheLineEachRowStartsOnAndWhereAQuoteWasLeftOpen) {
    QList<qsizetype> lines;
    CsvReader reader([&](QStringList, qsizetype line) { lines.append(line); });
    reader.feed(u"h1,h2\r\n\"two\nlines\",x\n\nlast,\"open\r\nand on\n");
    reader.finish();
    EXPECT_EQ(lines, (QList<qsizetype>{1, 2, 4, 5}));
    EXPECT_EQ(reader.unclosedQuoteLine(), 5);

    CsvReader closed([](QStringList, qsizetype) {});
    // The cell is b followed by a doubled quote and then the closing one, so no quote is open at
    // the end.
    closed.feed(u"a,\"b\"\"\"");
    closed.finish();
    EXPECT_EQ(closed.unclosedQuoteLine(), std::nullopt);
}

// The apostrophe goes before a formula character even when apostrophes already stand in front of
// it. Without that, "'=already" would be written unchanged and come back as "=already". "'plain"
// has no formula character after its apostrophe, so neither direction touches it.
TEST(CsvTableTest, FormulaValuesGetAnApostropheAndComeBackUnchanged) {
    const struct {
        QString value;
        QString safe;
    } cases[] = {
        {"=HYPERLINK(\"http://x\")", "'=HYPERLINK(\"http://x\")"},
        {"+1", "'+1"},
        {"-5", "'-5"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"\tpadded", "'\tpadded"},
        {"\rcarriage", "'\rcarriage"},
        // An apostrophe already in front is kept: one more comes before it.
        {"'=already", "''=already"},
        {"'plain", "'plain"},
        {"a=b", "a=b"},
        {"", ""},
        {"'", "'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.toStdString());
        EXPECT_EQ(CsvTable::spreadsheetSafe(c.value), c.safe);
        EXPECT_EQ(CsvTable::fromSpreadsheetSafe(c.safe), c.value);
    }
    // What the import reads from a cell.
    EXPECT_EQ(CsvTable::cell({"'=1+2"}, 0), QString("=1+2"));
}

TEST(CsvTableTest, HeaderRowAndRowsWithoutCellsDropped) {
    const CsvTable table = CsvTable::parse("Name,URL\n\na,b\n\nc\n");
    EXPECT_EQ(table.header(), (QStringList{"Name", "URL"}));
    // The short row keeps its single cell; it is not padded to the width of the header.
    EXPECT_EQ(table.rows(), (QList<QStringList>{{"a", "b"}, {"c"}}));
    EXPECT_TRUE(CsvTable::parse("").rows().isEmpty());
    EXPECT_TRUE(CsvTable::parse("name,password\r\n").rows().isEmpty());
}

// The order of the names decides, not the order of the columns: "title" at 3 wins over "site" at 0
// because it is asked for first. Position only counts between columns of the same name.
TEST(CsvTableTest, ColumnsFoundByLowerCasedExactNameInTheOrderOfNames) {
    const CsvTable table = CsvTable::parse("Site,URL, name,Title,url,Password\n");
    const struct {
        QStringList names;
        std::optional<qsizetype> column;
    } cases[] = {
        {{"url"}, 1},                   // upper case in the file, leftmost of two
        {{"name", "title", "site"}, 3}, // " name" is not "name" (not trimmed); title before site
        {{"site", "url"}, 0},
        {{"website", "url"}, 1},
        {{"pass", "password"}, 5},
        {{"username", "user"}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(table.column(c.names), c.column) << c.names.join('|').toStdString();
}

TEST(CsvTableTest, CellsAreAbsentWhenMissingShortOrEmptyAndNeverTrimmed) {
    const QStringList row{"a", "", " "};
    EXPECT_EQ(CsvTable::cell(row, 0), QString("a"));
    EXPECT_EQ(CsvTable::cell(row, 1), std::nullopt);
    EXPECT_EQ(CsvTable::cell(row, 2), QString(" "));
    EXPECT_EQ(CsvTable::cell(row, 3), std::nullopt);
    // An absent column, as the lookup returns for an unknown name, can be passed straight on and
    // gives an absent cell.
    EXPECT_EQ(CsvTable::cell(row, std::nullopt), std::nullopt);
}

TEST(CsvTableTest, WritesQuotesOnlyWhereNeededAndEndsRowsWithCrLf) {
    const struct {
        QString value;
        QString written;
    } cases[] = {
        {"plain", "plain"},
        {"", ""},
        {" spaced ", " spaced "},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"one\ntwo", "\"one\ntwo\""},
        {"cr\rlf", "\"cr\rlf\""},
        {"Café", "Café"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CsvTable::write({{c.value, "x"}}), c.written + ",x\r\n") << c.value.toStdString();
    EXPECT_EQ(CsvTable::write({{"a"}, {"b", "c"}}), "a\r\nb,c\r\n");
    EXPECT_EQ(CsvTable::write({}), "");
}

TEST(CsvTableTest, WrittenRowsReadBackCellForCell) {
    const QList<QStringList> rows{
        {"name", "notes", "x"},
        {"Bank, Inc.", "line one, with a comma\nline \"two\"\n", ""},
        {"", "\"", ",,,"},
    };
    // The cell holding a single quote is written as four: one opens, two stand for the quote
    // itself, one closes.
    EXPECT_EQ(CsvTable::parseRows(CsvTable::write(rows)), rows);
}

} // namespace
