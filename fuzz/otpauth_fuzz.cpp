// otpauth links: an accepted link gives usable settings and a code of its length.
#include "fuzz_support.h"
#include "services/totp_limits.h"
#include "services/totp_service.h"
#include "utils/clock.h"

using namespace quillbox;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Called outside readOrRefuse, so even a named error raised here ends the run as a crash; a
    // link that is refused has to come back as nullopt.
    const std::optional<TOTPUri> uri = TOTPService::parseUri(fuzz::text(data, size));
    if (!uri)
        return 0;
    fuzz::require(!uri->secret.isEmpty(), "an accepted link has a key");
    fuzz::require(isUsableTotpDigits(uri->digits) && isUsableTotpPeriod(uri->period),
                  "an accepted link has usable digits and period");
    // Built once and kept for later inputs. It runs on the system clock, so the code can differ
    // from run to run and only its length is checked.
    static const TOTPService totp(Clock::system());
    fuzz::readOrRefuse([&] {
        const QString code = totp.generateCode(uri->digits, uri->period, uri->secret);
        fuzz::require(code.size() == uri->digits, "the code has the link's length");
    });
    return 0;
}
