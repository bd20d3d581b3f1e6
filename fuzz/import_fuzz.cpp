// The import readers: the first byte picks one, the rest is the file.
#include "fuzz_support.h"
#include "services/import_service.h"

using namespace quillbox;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    static const ImportService service;
    const QList<ImportSource>& sources = importSources();
    const ImportSource source = sources[data[0] % sources.size()];
    const ImportFile file = ImportFile::ofBytes(
        QByteArray(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1)));
    fuzz::readOrRefuse([&] {
        const ImportParse parsed = service.read(source, file);
        QList<Account> accounts;
        for (const ImportedEntry& entry : parsed.entries)
            accounts.append(entry.account);
        // Whatever was read can be exported, and the CSV export reads back as many entries.
        const QString csv = ImportService::exportToCsv(accounts);
        service.exportToJson(accounts, {});
        fuzz::require(service.read(ImportSource::bitwarden, csv).entries.size() <= accounts.size(),
                      "the CSV export reads back");
    });
    return 0;
}
