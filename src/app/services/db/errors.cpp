// Failures of the database and the link: their numbers, the owner's texts for them, and how
// far a job got when its link broke off.
#include "services/db/db.h"

#include <QHash>
#include <QLoggingCategory>

namespace quillbox::db {

namespace {
// Turns a numeric error code into exception objects that carry two texts: the technical one in
// message(), and the one for the owner, which toString() looks up by number through ownerText. The
// predicates sort the same numbers into lost links, unfit hosts and conflicts, so the number a
// subclass hands to DbError decides both its wording and its class. ConnectionLostError instead
// builds its message from the number and from how far the job got, and writes the raw detail to
// the log category declared here.
Q_LOGGING_CATEGORY(lc, "Database")
} // namespace

// Anything outside the two client ranges counts as a server error: 2013 and 5010 give false, 1213
// gives true. ownerText repeats these ranges for its fallback, so change both together.
DbError::DbError(unsigned number, QString message, QString sqlState)
    : Error(std::move(message)), m_number(number),
      m_fromServer(!((number >= 2000 && number < 3000) || (number >= 5000 && number < 6000))),
      m_sqlState(std::move(sqlState)) {}

// Drops the technical message, which stays readable through message(). Subclasses whose message is
// already meant for the owner override this.
QString DbError::toString() const {
    return ownerText(m_number);
}

bool isConnectionLost(unsigned number) {
    return number == 2006 || number == 2013 || number == 2055;
}

// The server itself sends these, so isConnectionLost is false for them and a caller that cares
// about both must ask both.
bool isHostUnfit(unsigned number) {
    return number == 1047 || number == 1180 || number == 1290;
}

// Also true for the number of a ConflictError or BusyError, as both carry 1213. InnoDB by default
// undoes just the failed statement on 1205, so the transaction needs a rollback before it is run
// again.
bool isConflict(unsigned number) {
    return number == 1213 || number == 1205;
}

QString ownerText(unsigned number) {
    // Built once, on the first call, even if several threads arrive together; after that it is
    // only read.
    static const QHash<unsigned, QString> texts{
        {1040, QStringLiteral("The server has too many connections right now; try again in a "
                              "moment.")},
        {1044, QStringLiteral("The database user has no access to this database; check the "
                              "server settings.")},
        {1045, QStringLiteral("The server refused the database user name or password; check the "
                              "server settings.")},
        {1047, QStringLiteral("The server is not ready to serve the vault right now (a cluster "
                              "node out of step); try again in a moment.")},
        {1049, QStringLiteral("The database does not exist on the server; check the server "
                              "settings.")},
        {1062, QStringLiteral("That is stored already; nothing was changed.")},
        {1142, QStringLiteral("The database user may not make this change; grant it the rights "
                              "on the vault's database.")},
        {1146, QStringLiteral("A table of the vault is missing on the server; open the vault "
                              "again to have it made.")},
        {1153, QStringLiteral("The change is larger than the server accepts in one piece "
                              "(max_allowed_packet); raise that limit on the server.")},
        {1180, QStringLiteral("The server is not ready to serve the vault right now (a cluster "
                              "node out of step); try again in a moment.")},
        {1205, QStringLiteral("The server was busy with another change; try again.")},
        {1213, QStringLiteral("Another device saved at the same moment; try again.")},
        {1227, QStringLiteral("The database user may not make this change; grant it the rights "
                              "on the vault's database.")},
        {1290, QStringLiteral("The server is read-only right now; changes can't be saved.")},
        {1366, QStringLiteral("The server could not store some text as it was typed; nothing "
                              "was saved.")},
        {1406, QStringLiteral("A value is longer than the database can store; nothing was "
                              "saved.")},
        {2002, QStringLiteral("The server cannot be reached; check that it runs and that the "
                              "host and port are right.")},
        {2003, QStringLiteral("The server cannot be reached; check that it runs and that the "
                              "host and port are right.")},
        {2005, QStringLiteral("The server's host name is not known; check the server settings.")},
        {2006, QStringLiteral("The connection to the server was lost; try again.")},
        {2013, QStringLiteral("The connection to the server was lost; try again.")},
        {2026, QStringLiteral("The secure connection to the server failed.")},
        {2055, QStringLiteral("The connection to the server was lost; try again.")},
    };
    if (const auto it = texts.constFind(number); it != texts.cend())
        return *it;
    const bool client = (number >= 2000 && number < 3000) || (number >= 5000 && number < 6000);
    // Numbers without an entry still get a sentence: 5010 reads "client error 5010", 1054 reads
    // "The server refused the request (error 1054)."
    return client ? QStringLiteral("The database link failed (client error %1).").arg(number)
                  : QStringLiteral("The server refused the request (error %1).").arg(number);
}

// The fixed 1213 makes isConflict accept it like a real deadlock; the detail shows up in message()
// alone.
ConflictError::ConflictError(const QString& detail) : DbError(1213, detail) {}

// The base is initialised before the members, so the message is formatted from both digests before
// they are moved away.
CertificateChangedError::CertificateChangedError(QByteArray pinnedSha256, QByteArray seenSha256)
    : DbError(2026, QStringLiteral("TLS/SSL error: the server showed certificate SHA-256 %1, "
                                   "not the pinned %2")
                        .arg(QString::fromLatin1(seenSha256), QString::fromLatin1(pinnedSha256))),
      m_pinned(std::move(pinnedSha256)), m_seen(std::move(seenSha256)) {}

UntrustedCertificateError::UntrustedCertificateError(const QString& reason)
    : DbError(
          2026,
          QStringLiteral("TLS/SSL error: the server certificate is not trusted (%1)").arg(reason)) {
}

// The parameter hides the function ownerText here. Its number is 1213 too, so only the type tells
// it from other conflicts.
BusyError::BusyError(QString ownerText) : ConflictError(ownerText) {}

namespace {
QString lostText(ConnectionLostError::Reached reached, unsigned number) {
    // Comes first because the host's state explains more than the progress does: 1290 gives the
    // read-only text whatever `reached` says. The stored `reached` still decides retrySafe().
    if (isHostUnfit(number))
        return ownerText(number);
    switch (reached) {
    case ConnectionLostError::Reached::nothing:
        return ownerText(number);
    case ConnectionLostError::Reached::rolledBack:
        return QStringLiteral("The connection to the server broke off during the change; "
                              "nothing of it was saved");
    // Leaves the switch for the cautious text below, since neither success nor failure can be
    // promised.
    case ConnectionLostError::Reached::unknown:
        break;
    }
    return QStringLiteral("The connection to the server broke off before the server confirmed "
                          "the change; it may or may not have been saved");
}
} // namespace

// lostText gets the parameter, as m_reached is not yet set while the base is being built.
ConnectionLostError::ConnectionLostError(unsigned number, Reached reached, const QString& detail)
    : DbError(number, lostText(reached, number)), m_reached(reached) {
    // The detail is not kept in the exception, so this log line is its only trace here.
    qCInfo(lc).noquote() << QStringLiteral("Link unusable (%1): %2").arg(number).arg(detail);
}

} // namespace quillbox::db
