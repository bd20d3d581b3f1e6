/*
 * Registers the server command, whose one action pins the TLS certificate the server presents now.
 * The task loads the stored settings, reads the live certificate, prints its fingerprint and saves
 * it only after a confirmation, either a matching --fingerprint or a yes typed on a terminal. Each
 * refusal or failure returns before the save, so the stored settings stay as they were. The exit
 * code tells a refused request from a failure to reach the server or save the settings.
 */
#include "cli.h"
#include "open_vault.h"
#include "password_input.h"

#include "services/mysql_service.h"
#include "services/server_config.h"
#include "services/server_connection_exception.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace quillbox::cli {

namespace {

// Tells whether somebody can answer a prompt; with piped or redirected input the trust question is
// not asked at all.
bool stdinIsTerminal() {
#ifdef _WIN32
    return ::_isatty(0) != 0;
#else
    return ::isatty(STDIN_FILENO) != 0;
#endif
}

// Pins the certificate the server shows now, after the owner compared it: the deliberate way
// to accept a replaced server certificate.
QCoro::Task<int> trust(Args args, Io io) {
    // value(0) gives an empty string when no word follows the command, so the first test needs no
    // check of the size before it.
    if (args.positional.value(0) != QStringLiteral("trust") || args.positional.size() != 1)
        co_return refuse(io, QStringLiteral("usage: quillbox-cli server trust [--fingerprint "
                                            "SHA256]"));
    ServerSettings& settings = ServerSettings::instance();
    const std::optional<ServerConfig> config = co_await settings.load();
    if (!config) {
        io.err << "quillbox-cli: no server is set up\n";
        co_return failed;
    }
    if (!config->tls())
        co_return refuse(io, QStringLiteral("the server settings do not use TLS"));
    // With a CA file the certificate is judged by that file, so a pin would not be what decides;
    // the command stops before it contacts the server.
    if (!config->tlsCaFile().isEmpty())
        co_return refuse(io, QStringLiteral("the server is checked against the CA file %1; no "
                                            "certificate is pinned")
                                 .arg(config->tlsCaFile()));
    QString seen;
    try {
        seen = co_await MySQLService::serverCertificate(*config);
    } catch (...) {
        io.err << "quillbox-cli: cannot read the server certificate: "
               << ServerConnectionException::from(std::current_exception()).ownerText() << "\n";
        co_return failed;
    }
    const QString shown = ServerConfig::displayFingerprint(seen);
    // The comparison uses the fingerprint as read, not the display form, which serves the printed
    // lines only. An unchanged certificate ends here with success, without a question or a save.
    if (seen == config->tlsFingerprint()) {
        io.out << "The server shows the pinned certificate: SHA-256 " << shown << "\n";
        co_return done;
    }
    // On a first pin there is no old fingerprint, and only the line with the server's own is
    // printed.
    if (!config->tlsFingerprint().isEmpty())
        io.out << "Pinned:           SHA-256 "
               << ServerConfig::displayFingerprint(config->tlsFingerprint()) << "\n";
    io.out << "The server shows: SHA-256 " << shown << "\n";
    // The fingerprints go to stdout and the question to stderr; without this flush the question
    // could appear before the lines it asks about.
    io.out.flush();
    const QString given = args.value(QStringLiteral("--fingerprint"));
    if (!given.isEmpty()) {
        // The given text is brought to the normal form first, so that it can be compared with the
        // fingerprint read from the server.
        if (ServerConfig::normalFingerprint(given) != seen)
            co_return refuse(io, QStringLiteral("the server shows another certificate than the "
                                                "fingerprint given; nothing changed"));
    } else if (stdinIsTerminal()) {
        io.err << "Compare it with the server's own certificate. Trust it? [y/N] ";
        io.err.flush();
        const std::optional<QByteArray> answer = readStdinLine();
        // End of input becomes an empty word and so counts as no. Spaces and case do not matter: "
        // Yes " is trimmed and lowered to "yes" and accepted.
        const QByteArray word = answer.value_or(QByteArray()).trimmed().toLower();
        if (word != "y" && word != "yes")
            co_return refuse(io, QStringLiteral("not trusted; nothing changed"));
    } else {
        co_return refuse(io, QStringLiteral("compare the fingerprint with the server's own "
                                            "certificate and pass it with --fingerprint"));
    }
    try {
        // Saves the fingerprint that was shown and confirmed. Reading the certificate again here
        // could pin one that nobody compared.
        co_await settings.save(config->withTlsFingerprint(seen));
    } catch (...) {
        io.err << "quillbox-cli: cannot save the server settings\n";
        co_return failed;
    }
    io.out << "Trusted; later connections expect this certificate\n";
    co_return done;
}

} // namespace

QList<CommandInfo> serverCommands() {
    return {{QStringLiteral("server"),
             QStringLiteral("trust [--fingerprint SHA256]"),
             QStringLiteral("pin the TLS certificate the server shows now, after a deliberate "
                            "change of the server's certificate"),
             {{QStringLiteral("--fingerprint"), QStringLiteral("SHA256"),
               QStringLiteral("the SHA-256 fingerprint expected (for scripts; without it a "
                              "terminal asks)")}},
             {QStringLiteral("trust")},
             trust,
             {QStringLiteral("The first TLS connection pins the server's certificate in the "
                             "server settings; a later connection to a server showing another "
                             "certificate is refused before anything of the login is sent. "
                             "This command shows both fingerprints and stores the new one once "
                             "it is confirmed.")}}};
}

} // namespace quillbox::cli
