// Connection links and the settings document: an accepted one reads back the same from its
// own JSON form.
#include "fuzz_support.h"
#include "models/json_reader.h"
#include "services/server_config.h"

using namespace quillbox;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::readOrRefuse([&] {
        const ServerConfig config = ServerConfig::parseLink(fuzz::text(data, size));
        fuzz::require(ServerConfig::fromJson(config.toJson()) == config,
                      "settings survive their JSON form");
    });
    fuzz::readOrRefuse([&] {
        const std::optional<Json> document = decodeJson(fuzz::bytes(data, size));
        if (!document)
            return;
        const ServerConfig config = ServerConfig::fromJson(*document);
        fuzz::require(ServerConfig::fromJson(config.toJson()) == config,
                      "settings file survives its JSON form");
    });
    return 0;
}
