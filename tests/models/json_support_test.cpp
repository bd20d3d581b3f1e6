/*
 * Checks that JSON text past a depth or size bound is refused with an exception, while merely
 * malformed text reads as no value. Stored item columns go through the same reader and turn the
 * exception into an absent result, so a row stays loadable.
 */
#include "models/item_meta.h"
#include "models/item_template.h"
#include "models/json_reader.h"

#include <gtest/gtest.h>

using namespace quillbox;

namespace {

std::string nested(int depth, char open, char close) {
    return std::string(std::size_t(depth), open) + std::string(std::size_t(depth), close);
}

TEST(JsonReaderTest, NestingPastTheBoundRaisesJsonLimitError) {
    // 100,000 levels overflowed the stack when such a tree was copied or printed.
    for (const std::string& text :
         {nested(100000, '[', ']'), std::string(100000, '[') /* unterminated */,
          "{\"a\":" + nested(kMaxJsonDepth, '[', ']') + "}"}) {
        // Cuts the trace to 20 characters, since two of the inputs run to 100,000 or more.
        SCOPED_TRACE(text.substr(0, 20));
        // The object adds one level around kMaxJsonDepth arrays, so the third text is just one
        // past the bound.
        EXPECT_THROW(decodeJson(text), JsonLimitError);
    }
    // The bound is inclusive: exactly kMaxJsonDepth levels still read.
    const auto deepest = decodeJson(nested(kMaxJsonDepth, '[', ']'));
    ASSERT_TRUE(deepest);
    EXPECT_TRUE(deepest->is_array());
    try {
        decodeJson(QString::fromStdString(nested(100000, '[', ']')));
        ADD_FAILURE() << "no exception";
    } catch (const FormatError& e) { // callers that refuse bad input catch it as one
        EXPECT_EQ(e.typeName(), "JsonLimitError");
    }
}

TEST(JsonReaderTest, TextPastTheSizeBoundIsRefusedBeforeParsing) {
    std::string text(kMaxJsonBytes + 1, ' ');
    // A digit followed by spaces is valid JSON, so only the length can cause the refusal.
    text.front() = '1';
    EXPECT_THROW(decodeJson(text), JsonLimitError);
}

TEST(JsonReaderTest, OtherTextReadsAsBefore) {
    EXPECT_EQ(decodeJson(std::string_view("{not json")), std::nullopt);
    EXPECT_EQ(decodeJson(std::string_view("[1] x")), std::nullopt);
    EXPECT_EQ(decodeJson(std::string_view("\"\xff\"")), std::nullopt); // not UTF-8
    const auto value = decodeJson(QStringLiteral(R"({"b":1,"a":[true,null,"é"]})"));
    ASSERT_TRUE(value);
    // Key order is kept: "b" stays ahead of "a".
    EXPECT_EQ(encodeJson(*value), QStringLiteral(R"({"b":1,"a":[true,null,"é"]})"));
}

TEST(JsonReaderTest, StoredColumnsNestedTooDeeplyReadAsAbsent) {
    // An entry whose metadata column is hostile keeps loading, without its metadata.
    const QString deep = "{\"kind\":" + QString::fromStdString(nested(100000, '[', ']')) + "}";
    EXPECT_EQ(ItemMeta::tryParse(deep), std::nullopt);
    EXPECT_EQ(ItemTemplate::fromRow(QStringLiteral("login"), deep, nullptr), std::nullopt);
}

} // namespace
