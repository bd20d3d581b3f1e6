// The policy document: a parsed policy encodes to a document that parses to the same policy.
#include "fuzz_support.h"
#include "models/open_policy.h"

using namespace quillbox;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::readOrRefuse([&] {
        const OpenPolicy policy = OpenPolicy::parse(fuzz::text(data, size), 7, 1);
        const QString encoded = policy.encode(7, 1);
        fuzz::require(OpenPolicy::parse(encoded, 7, 1) == policy, "policy survives encoding");
    });
    return 0;
}
