// otpauth links and authenticator apps' export links: an accepted link gives usable settings
// and a code of its length; the settings written back as a link read as the same ones. The
// input is read as a link and, whole, as an export's decoded data.
#include "fuzz_support.h"
#include "services/otp_migration.h"
#include "services/totp_limits.h"
#include "services/totp_service.h"
#include "utils/clock.h"

using namespace quillbox;

namespace {

void checkUri(const TOTPUri& uri) {
    fuzz::require(!uri.secret.isEmpty(), "an accepted link has a key");
    fuzz::require(isUsableTotpDigits(uri.digits) && isUsableTotpPeriod(uri.period),
                  "an accepted link has usable digits and period");
    static const TOTPService totp(Clock::system());
    fuzz::readOrRefuse([&] {
        const QString code = totp.generateCode(uri.digits, uri.period, uri.secret);
        fuzz::require(code.size() == uri.digits, "the code has the link's length");
    });
}

void checkAccounts(const std::optional<QList<MigrationAccount>>& accounts) {
    if (!accounts)
        return;
    for (const MigrationAccount& account : *accounts) {
        if (account.uri)
            checkUri(*account.uri);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = fuzz::text(data, size);
    if (const std::optional<TOTPUri> uri = TOTPService::parseUri(text)) {
        checkUri(*uri);
        const std::optional<TOTPUri> again = TOTPService::parseUri(TOTPService::linkOf(*uri));
        fuzz::require(again && again->secret == uri->secret && again->digits == uri->digits &&
                          again->period == uri->period,
                      "a link written from accepted settings reads back the same");
    }
    checkAccounts(parseMigrationLink(text));
    checkAccounts(
        parseMigrationPayload(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size))));
    return 0;
}
