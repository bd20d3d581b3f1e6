// The three import readers: the first byte picks one, the rest is the file.
#include "fuzz_support.h"
#include "services/import_service.h"

using namespace quillbox;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    static const ImportService service;
    const QString file = fuzz::text(data + 1, size - 1);
    fuzz::readOrRefuse([&] {
        QList<Account> accounts;
        switch (data[0] % 3) {
        case 0:
            accounts = service.importFromChromeCsv(file);
            break;
        case 1:
            accounts = service.importFromBitwardenCsv(file);
            break;
        default:
            accounts = service.importFromAegisJson(file);
            break;
        }
        // Whatever was read can be exported.
        ImportService::exportToCsv(accounts);
        service.exportToJson(accounts, {});
    });
    return 0;
}
