/*
 * Turns an exception caught while connecting to a server into one ServerConnectionException, made
 * of a ServerProblem, the underlying text and, where the server sent one, its error number. from()
 * sorts by rethrowing the stored exception and matching first its type, then its number.
 * toString() joins the problem's name with the detail, while ownerText() gives the wording for the
 * owner. Given several failures, worst() picks one by weight.
 */
#include "services/server_connection_exception.h"

#include "services/db/db.h"

namespace quillbox {

namespace {
QString textOf(ServerProblem problem, const QString& detail) {
    if (detail.isEmpty())
        return QStringLiteral("ServerConnectionException(%1)").arg(serverProblemName(problem));
    return QStringLiteral("ServerConnectionException(%1: %2)")
        .arg(serverProblemName(problem), detail);
}
} // namespace

// The base class is initialised before the members, so textOf reads detail before it is moved into
// m_detail.
ServerConnectionException::ServerConnectionException(ServerProblem problem, QString detail,
                                                     std::optional<unsigned> serverError)
    : Error(textOf(problem, detail)), m_problem(problem), m_detail(std::move(detail)),
      m_serverError(serverError) {}

QString ServerConnectionException::ownerText() const {
    if (m_problem != ServerProblem::certificateChanged)
        return serverProblemText(m_problem);
    return QStringLiteral(
               "The server's certificate changed. Pinned: SHA-256 %1. The server now shows: "
               "SHA-256 %2. If the server's certificate was replaced on purpose, accept the new "
               "one on the server screen (Trust new certificate) or with \"quillbox-cli server "
               "trust\"; otherwise someone may be between you and the server, and nothing was "
               "sent.")
        .arg(ServerConfig::displayFingerprint(m_pinned), ServerConfig::displayFingerprint(m_seen));
}

QString ServerConnectionException::toString() const {
    return textOf(m_problem, m_detail);
}

// Handlers are tried from top to bottom, so both certificate errors are looked for before DbError
// and the catch-all stays last. The pointer must hold an exception, since rethrowing a null one is
// undefined.
ServerConnectionException ServerConnectionException::from(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const ServerConnectionException& e) {
        // An error that is already classified passes through with its fingerprints and server
        // number, so a second call to from() loses nothing.
        return e;
    } catch (const db::CertificateChangedError& e) {
        // The constructor takes no fingerprints, so they are set afterwards; ownerText() puts both
        // into its message.
        ServerConnectionException changed(ServerProblem::certificateChanged, e.toString());
        changed.m_pinned = QString::fromLatin1(e.pinnedSha256());
        changed.m_seen = QString::fromLatin1(e.seenSha256());
        return changed;
    } catch (const db::UntrustedCertificateError& e) {
        return {ServerProblem::untrustedCertificate, e.toString()};
    } catch (const db::DbError& e) {
        const QString detail = e.toString();
        if (e.fromServer()) {
            // Only this branch fills serverError(): 1049 gives noDatabase with the number 1049,
            // while 2013 below gives closed without one.
            const unsigned number = e.number();
            switch (number) {
            case 1045:
                return {ServerProblem::badLogin, detail, number};
            case 1044:
            case 1049:
                return {ServerProblem::noDatabase, detail, number};
            case 1129:
            case 1130:
                return {ServerProblem::hostNotAllowed, detail, number};
            default:
                return {ServerProblem::other, detail, number};
            }
        }
        // Client errors come from the socket: a dropped connection (gone away, lost during a
        // query, or lost while the server was answering) is the server closing it; any other
        // socket failure leaves the server unreached.
        switch (e.number()) {
        case 2006:
        case 2013:
        case 2055:
            return {ServerProblem::closed, detail};
        case 2026: // TLS asked for and not given: refused before the login was sent
            return {ServerProblem::noTls, detail};
        case db::kClearPasswordRefused:
            return {ServerProblem::clearPassword, detail};
        default:
            return {ServerProblem::unreachable, detail};
        }
    } catch (const TimeoutError& e) {
        return {ServerProblem::unreachable, e.toString()};
    } catch (...) {
        return {ServerProblem::other, errorText(error)};
    }
}

ServerConnectionException
ServerConnectionException::worst(const QList<ServerConnectionException>& failures) {
    // Callers must pass at least one failure; the assertion is absent from release builds.
    Q_ASSERT(!failures.isEmpty());
    const ServerConnectionException* current = &failures.first();
    // The strict comparison keeps the earlier failure on a tie: weights 1, 3, 3 select the second
    // entry.
    for (const auto& failure : failures)
        if (serverProblemWeight(failure.problem()) > serverProblemWeight(current->problem()))
            current = &failure;
    return *current;
}

} // namespace quillbox
