// The entry's JSON columns: metadata, door codes, backup codes and questions. The first byte
// picks the column; whatever is read is written and read back the same.
#include "fuzz_support.h"
#include "models/door_code.h"
#include "models/item_meta.h"
#include "models/json_reader.h"
#include "models/recovery_codes.h"
#include "models/security_question.h"

using namespace quillbox;

// Each branch reads a value, writes it with toJson and reads that again. The two readings are
// compared, not the texts, so a column may be written in another form as long as it reads as
// equal.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    // Depends on the check above: with size 0, size - 1 would wrap round to a huge length.
    const QString column = fuzz::text(data + 1, size - 1);
    fuzz::readOrRefuse([&] {
        // A first byte of 6 leaves 2 and so picks the backup codes. Metadata is handled ahead of
        // the others because its reader takes the text itself, while theirs take decoded JSON.
        if (data[0] % 4 == 0) {
            const std::optional<ItemMeta> meta = ItemMeta::tryParse(column);
            // Both sides are optionals, so a second reading that yields nothing fails the check as
            // well.
            if (meta)
                fuzz::require(ItemMeta::tryParse(meta->toJson()) == meta,
                              "metadata survives its JSON form");
            return;
        }
        const std::optional<Json> value = decodeJson(column);
        if (!value)
            return;
        switch (data[0] % 4) {
        case 1:
            if (const auto door = DoorCode::tryParse(*value))
                fuzz::require(DoorCode::tryParse(door->toJson()) == door,
                              "door codes survive their JSON form");
            break;
        case 2:
            if (const auto codes = RecoveryCodes::tryParse(*value))
                fuzz::require(RecoveryCodes::tryParse(codes->toJson()) == codes,
                              "backup codes survive their JSON form");
            break;
        // Remainder 3. This reader returns a plain list, so an empty result is checked too: it is
        // written as [] and has to read back empty.
        default: {
            const QList<SecurityQuestion> questions = SecurityQuestion::listFromJson(*value);
            Json list = Json::array();
            for (const SecurityQuestion& q : questions)
                list.push_back(q.toJson());
            fuzz::require(SecurityQuestion::listFromJson(list) == questions,
                          "questions survive their JSON form");
            break;
        }
        }
    });
    return 0;
}
