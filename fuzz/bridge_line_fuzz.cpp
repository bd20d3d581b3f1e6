// One line from the agent bridge, read as the bridge reads it; a line it accepts is written
// back and read again unchanged.
#include "fuzz_support.h"
#include "models/json_reader.h"
#include "services/agent/agent_bridge.h"

using namespace quillbox;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > size_t(agent_bridge::kMaxLineBytes))
        return 0; // longer lines are refused before they are read
    fuzz::readOrRefuse([&] {
        const std::optional<Json> message = decodeJson(fuzz::bytes(data, size));
        if (!message || !message->is_object())
            return;
        QByteArray line = agent_bridge::encodeLine(*message);
        fuzz::require(line.endsWith('\n'), "a written line ends with a line break");
        line.chop(1);
        const std::optional<Json> again =
            decodeJson(std::string_view(line.constData(), std::size_t(line.size())));
        fuzz::require(again && *again == *message, "a line survives writing");
    });
    return 0;
}
