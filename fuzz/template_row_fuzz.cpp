// Template rows: the key is the first line, the row's JSON the rest; an accepted row encodes
// to one that reads back the same.
#include "fuzz_support.h"
#include "models/item_template.h"

using namespace quillbox;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString input = fuzz::text(data, size);
    const qsizetype split = input.indexOf(u'\n');
    const QString key = split < 0 ? QStringLiteral("login") : input.left(split);
    const QString row = split < 0 ? input : input.mid(split + 1);
    fuzz::readOrRefuse([&] {
        const std::optional<ItemTemplate> read = ItemTemplate::fromRow(key, row, nullptr);
        if (read)
            fuzz::require(ItemTemplate::fromRow(key, read->encode(), nullptr) == read,
                          "a template row survives encoding");
    });
    return 0;
}
